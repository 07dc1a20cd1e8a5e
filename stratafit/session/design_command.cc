/*
 * Sets the design used by ESTIMATE. CLUSTER and WEIGHT share one helper that either clears their
 * variable or looks up the single variable named in the active file. COUNTS turns counting on or
 * off from the first two letters of its argument. Other commands call refuse_design with the
 * fitted data; it reports, ends the command file and returns true when the design rules them out.
 */
#include "stratafit/session/design_command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "stratafit/session/messages.h"
#include "stratafit/session/model.h"

namespace {

// The one variable a design command names, or none when it names none
// (the setting is cleared). A second name is an error of the line.
void set_design_variable(Session& session, const CommandWords& words, std::optional<int>& setting,
                         LayoutText cleared) {
  // A bare word clears the setting even with no file open, because this is checked before the
  // active file.
  if (words.word_count <= 1) {
    setting.reset();
    write_records(session.console, cleared);
    return;
  }
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  if (words.word_count > 2) {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  const std::optional<std::vector<int>> variables =
      lookup_variables(words, active_labels(session.active), session.console);
  // lookup_variables has already reported the problem, so only the command file is ended here.
  if (!variables) {
    end_command_file_on_error(session);
    return;
  }
  // Exactly one name was looked up, and its index becomes the setting.
  setting = variables->front();
}

}  // namespace

bool refuse_design(Session& session, const FittedData& fitted, bool takes_weights) {
  // COUNTS is checked first, so under both COUNTS and WEIGHT the counts message is the one shown.
  if (fitted.strata.counts) {
    report_and_end_command_file(session, kNotForCounts);
    return true;
  }
  if (!takes_weights && !fitted.strata.weight.empty()) {
    report_and_end_command_file(session, kNotForWeights);
    return true;
  }
  return false;
}

void cluster_command(Session& session, const CommandWords& words) {
  set_design_variable(session, words, session.cluster, kClusterCleared);
}

void weight_command(Session& session, const CommandWords& words) {
  set_design_variable(session, words, session.weight, kWeightCleared);
}

void counts_command(Session& session, const CommandWords& words) {
  // As LIMITS: the first two characters of the argument.
  std::string t = words.argument.substr(0, std::min<std::size_t>(2, words.argument.size()));
  // A short argument is padded with blanks: "O" becomes "O " and matches neither word, while "OFF"
  // reads as "OF" and "ONE" as "ON".
  t.resize(2, ' ');
  if (t == "OF") {
    session.counts = false;
  } else if (t == "ON") {
    session.counts = true;
  } else {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  // The confirmation shows the setting as just changed.
  write_records(session.console, session.counts ? kCountsOn : kCountsOff);
}
