#include "stratafit/session/lr_command.h"

#include "stratafit/estimation/base_fit.h"
#include "stratafit/estimation/lr.h"
#include "stratafit/report/lr_table.h"
#include "stratafit/session/estimate_command.h"
#include "stratafit/session/messages.h"

void lr_command(Session& session, const CommandWords&) {
  // A model, stratum, order or data change since the fit leaves no base fit.
  FittedData* fitted = fitted_data(session);
  if (fitted == nullptr || !fitted->base_fit) {
    report_and_end_command_file(session, kNoBaseFit);
    return;
  }
  const ModelSpec& model = fitted->model;
  if (model.term_count < 2) {
    report_and_end_command_file(session, kTooFewTermsForLr);
    return;
  }
  FitData fit_data;
  arrange_groups(fitted->strata, fitted->controls_first, fit_data);
  Unit& output = output_unit(session);
  write_lr_heading(output);
  LrTableWriter rows(output, model, active_labels(session.active));
  const LrOutcome outcome = run_lr_tests(
      fit_data.view, session.tolerance,
      std::span(fitted->coefficients).first(static_cast<std::size_t>(model.term_count)), &rows);
  report_fit_failure(session, model, outcome.status, outcome.unbounded);
}
