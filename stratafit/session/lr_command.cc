/*
 * Runs the LR command from the fit of the last ESTIMATE. It rebuilds the stratum groups, looks for
 * separation in the data, then has run_lr_tests report each term's statistic or failed refit to a
 * RecordingLrWriter. That observer prints each row through LrTableWriter and keeps a copy as a
 * ResultRow, and the copies go to record_rows once the table ends. A refusal or memory failure
 * returns before any heading is written.
 */
#include "stratafit/session/lr_command.h"

#include <utility>
#include <vector>

#include "stratafit/estimation/core/fit_data.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/estimation/fit/lr.h"
#include "stratafit/estimation/separation/separation.h"
#include "stratafit/report/lr_table.h"
#include "stratafit/report/probability.h"
#include "stratafit/session/design_command.h"
#include "stratafit/session/estimate_command.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/results_log.h"

namespace {

// The table's rows, kept for SAVE as they are printed.
class RecordingLrWriter : public LrObserver {
 public:
  RecordingLrWriter(LrTableWriter& table, const Session& session, const FittedData& fitted)
      : table_(table), session_(session), fitted_(fitted) {}
  // Each statistic is read as chi-square on one degree of freedom, so a statistic of 3.84 gives p
  // near 0.05.
  void on_row(int term, double statistic) override {
    table_.on_row(term, statistic);
    ResultRow& row = rows.emplace_back();
    row.analysis = "LR";
    row.term = fitted_term_name(session_, fitted_, term);
    row.statistic = statistic;
    row.df = 1;
    row.p = chi_square_tail(statistic, 1);
  }
  // A failed refit still leaves a row naming its term. Its statistic, df and p keep ResultRow's
  // defaults.
  void on_failed_row(int term, FitStatus status) override {
    table_.on_failed_row(term, status);
    ResultRow& row = rows.emplace_back();
    row.analysis = "LR";
    row.term = fitted_term_name(session_, fitted_, term);
  }
  std::vector<ResultRow> rows;

 private:
  LrTableWriter& table_;
  const Session& session_;
  const FittedData& fitted_;
};

}  // namespace

void lr_command(Session& session, const CommandWords&) {
  // A model, stratum, order or data change since the fit leaves no base fit.
  FittedData* fitted = fitted_data(session);
  if (fitted == nullptr || !fitted->base_fit) {
    report_and_end_command_file(session, kNoBaseFit);
    return;
  }
  if (refuse_design(session, *fitted, true)) return;
  const ModelSpec& model = fitted->model;
  // With fewer than two terms there is no other estimate to hold fixed while one term is tested.
  if (model.term_count < 2) {
    report_and_end_command_file(session, kTooFewTermsForLr);
    return;
  }
  FitData fit_data;
  if (!arrange_groups(fitted->strata, fitted->controls_first, fit_data)) {
    // The size reported is two ints per stratum: 500 strata with a 4-byte int come to 4000 bytes.
    report_no_memory(session, static_cast<std::uint64_t>(fitted->strata.strata) * 2 * sizeof(int));
    return;
  }
  const std::span<const double> estimates =
      std::span(fitted->coefficients).first(static_cast<std::size_t>(model.term_count));
  // With separated data every term gets its row: a refit that fails says
  // so on its row, and the others go on.
  const Separation separation = find_separation(
      fit_data.view, model.term_count, fitted->controls_first, estimates, LeftOutTerms::not_wanted);
  if (separation.status == SeparationStatus::no_memory) {
    report_no_memory(session, separation.bytes_needed);
    return;
  }
  Unit& output = output_unit(session);
  write_lr_heading(output);
  LrTableWriter table(output, model, active_labels(session.active));
  RecordingLrWriter rows(table, session, *fitted);
  const LrOutcome outcome = run_lr_tests(
      fit_data.view, session.tolerance,
      std::span(fitted->coefficients).first(static_cast<std::size_t>(model.term_count)), &rows,
      separation.separated);
  // Rows are recorded before the failure check below, so a run that fails still keeps, for SAVE,
  // the rows it printed.
  record_rows(session, std::move(rows.rows));
  // With separated data each failed refit was already shown on its own row. Only an unseparated
  // run reports a fit failure here, and that return also skips the note.
  if (!separation.separated &&
      report_fit_failure(session, model, outcome.status, outcome.unbounded, separation)) {
    return;
  }
  // The flag lives in the session, so the note follows only the first LR table that ends without a
  // reported failure.
  if (!session.lr_note_shown) {
    write_records(session.console, kLrNote);
    session.lr_note_shown = true;
  }
}
