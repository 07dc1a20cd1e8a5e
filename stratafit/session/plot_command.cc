/*
 * Writes the forest plot of session.plot_rows to an SVG file named from the command's argument and
 * reports the file name. When there are no rows, or the write fails, it reports the problem and
 * ends any command file instead.
 */
#include "stratafit/session/plot_command.h"

#include <cstdio>
#include <string>

#include "stratafit/report/forest_plot.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/save_command.h"

namespace {

// The heading: the data set, the method and the level.
std::string plot_title(const Session& session, const ResultRow& row) {
  std::string method;
  if (row.analysis == "EXACT") {
    method = "exact conditional inference";
  } else if (row.analysis == "FIRTH") {
    method = "Firth's penalized likelihood";
  } else {
    method = "conditional maximum likelihood";
  }
  char level[16];
  // %g drops a zero fraction: a level of 95.0 gives "95", so the title ends "95% limits".
  std::snprintf(level, sizeof level, "%g", row.level);
  return session.active.name + ": " + method + ", " + level + "% limits";
}

}  // namespace

void plot_command(Session& session, const CommandWords& words) {
  if (session.plot_rows.empty()) {
    report_and_end_command_file(session, kNothingToPlot);
    return;
  }
  const std::string name = result_file_name(words, ".svg");
  // The title takes its method and level from the first row alone.
  const std::string svg =
      forest_plot_svg(session.plot_rows, plot_title(session, session.plot_rows.front()));
  if (!write_whole_file(name, svg)) {
    report_and_end_command_file(session, kSaveFailed, {name});
    return;
  }
  write_records(session.console, kPlotted, {name});
}
