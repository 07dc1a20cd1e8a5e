#include "stratafit/session/session.h"

#include <algorithm>

#include "stratafit/session/messages.h"

Unit& output_unit(Session& session) {
  // A closed output_file means no OUTPUT redirection is in force.
  if (session.output_file.target != UnitTarget::closed) return session.output_file;
  return session.console;
}

Unit& input_unit(Session& session) {
  if (session.command_file) return *session.command_file;
  return session.console;
}

void end_command_file(Session& session) {
  if (!session.command_file) return;
  close_unit(*session.command_file);
  session.command_file.reset();
}

void report_and_end_command_file(Session& session, LayoutText notation,
                                 std::initializer_list<FieldValue> values) {
  write_records(session.console, notation, values);
  end_command_file(session);
}

void report_limit_and_end_command_file(Session& session, LayoutText notation) {
  write_records(session.console, notation);
  write_records(session.console, kLimitLifted);
  end_command_file(session);
}

void report_no_memory(Session& session, std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1 << 20;
  const std::uint64_t megabytes = std::min<std::uint64_t>(bytes / kMegabyte + 1, 99999999);
  report_and_end_command_file(session, kNoMemory, {static_cast<int>(megabytes)});
}
