#include "stratafit/session/session.h"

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

void end_command_file_on_error(Session& session) {
  // In a batch run every command comes from a file, even the one whose
  // SUBMIT failed after the file before it had ended.
  if (session.command_file || session.batch) session.ended_by_error = true;
  end_command_file(session);
}

void report_and_end_command_file(Session& session, LayoutText notation,
                                 std::initializer_list<FieldValue> values) {
  write_records(session.console, notation, values);
  end_command_file_on_error(session);
}
