#include "stratafit/session/session.h"

#include <algorithm>

#include "stratafit/session/messages.h"

namespace {

bool same_model(const ModelSpec& a, const ModelSpec& b) {
  return a.response == b.response && a.predictor_count == b.predictor_count &&
         a.predictors == b.predictors && a.product == b.product && a.term_count == b.term_count &&
         a.level == b.level && a.group == b.group;
}

// The model, the stratum variable and the order are those the data were
// read under.
bool still_holds(const Session& session) {
  if (!session.fitted || !session.model || !session.stratum) return false;
  const FittedData& fitted = *session.fitted;
  // A weight or COUNTS changes the data; a cluster changes only ESTIMATE's
  // robust variance.
  return same_model(fitted.model, *session.model) && fitted.stratum == *session.stratum &&
         fitted.controls_first == session.controls_first &&
         fitted.design.weight == session.weight.value_or(-1) &&
         fitted.design.counts == session.counts;
}

}  // namespace

const FittedData* fitted_data(const Session& session) {
  return still_holds(session) ? &*session.fitted : nullptr;
}

FittedData* fitted_data(Session& session) {
  return still_holds(session) ? &*session.fitted : nullptr;
}

void discard_fitted_data(Session& session) { session.fitted.reset(); }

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
  if (session.errors_continue) return;
  end_command_file(session);
}

void close_output(Session& session) {
  if (session.output_file.target == UnitTarget::closed) return;
  if (!close_unit(session.output_file)) session.results_lost = true;
}

int exit_status(const Session& session) {
  return session.results_lost || (session.batch && session.ended_by_error) ? 1 : 0;
}

void report_and_end_command_file(Session& session, LayoutText notation,
                                 std::initializer_list<FieldValue> values) {
  write_records(session.console, notation, values);
  end_command_file_on_error(session);
}

void report_limit_and_end_command_file(Session& session, LayoutText notation) {
  write_records(session.console, notation);
  write_records(session.console, kLimitLifted);
  end_command_file_on_error(session);
}

void report_no_memory(Session& session, std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1 << 20;
  const std::uint64_t megabytes = std::min<std::uint64_t>(bytes / kMegabyte + 1, 99999999);
  report_and_end_command_file(session, kNoMemory, {static_cast<int>(megabytes)});
}
