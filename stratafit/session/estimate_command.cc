#include "stratafit/session/estimate_command.h"

#include "stratafit/data/strata.h"
#include "stratafit/data/strata_notes.h"
#include "stratafit/estimation/core/fit_data.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/estimation/fit/fit.h"
#include "stratafit/report/notes.h"
#include "stratafit/report/report.h"
#include "stratafit/report/strata_table.h"
#include "stratafit/report/trace.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/results_log.h"
#include "stratafit/session/separation_notice.h"

namespace {

// The data set could not be built: the message for each cause.
void report_strata_failure(Session& session, const StrataOutcome& built, const StrataData& data) {
  switch (built.status) {
    case StrataStatus::ok:
      return;
    case StrataStatus::degenerate:
      if (built.values_come_back) write_records(session.console, kDegenerate);
      report_and_end_command_file(session,
                                  built.values_come_back ? kDegenerateUnsorted : kDegenerate);
      return;
    case StrataStatus::three_values:
      report_and_end_command_file(session, kThreeValues,
                                  {data.case_code, data.control_code, built.third_value});
      return;
    case StrataStatus::too_large:
      // Not an error of the command file: it goes on.
      write_records(session.console, kTooLarge);
      write_records(session.console, kLimitLifted);
      return;
    case StrataStatus::out_of_sequence:
      report_and_end_command_file(session, kOutOfSequence);
      return;
    case StrataStatus::empty:
      report_and_end_command_file(session, kEmpty);
      return;
    case StrataStatus::degenerate_response:
      report_and_end_command_file(session, kDegenerateResponse);
      return;
    case StrataStatus::too_many_strata:
      report_limit_and_end_command_file(session, kTooManyStrata);
      return;
    case StrataStatus::no_memory:
      report_no_memory(session, built.bytes_needed);
      return;
    case StrataStatus::damaged:
      report_and_end_command_file(session, kDamagedSysFile, {data.records_read});
      return;
  }
}

}  // namespace

bool report_fit_failure(Session& session, const ModelSpec& model, FitStatus status,
                        const std::array<bool, kMaxTerms>& unbounded,
                        const Separation& separation) {
  const bool failed = status != FitStatus::converged && status != FitStatus::too_large;
  if (failed && separation.separated) {
    write_separation(session, model, separation);
    end_command_file_on_error(session);
    return true;
  }
  if (failed && any_unbounded(unbounded)) {
    // As report_and_end_command_file, with a line for each term's name.
    write_records(session.console, kDidNotConverge);
    write_unbounded(session, model, unbounded);
    end_command_file_on_error(session);
    return true;
  }
  switch (status) {
    case FitStatus::converged:
      return false;
    case FitStatus::iteration_limit:
      report_and_end_command_file(session, kDidNotConverge);
      return true;
    case FitStatus::not_positive:
      report_and_end_command_file(session, kNotPositiveDefinite);
      return true;
    case FitStatus::too_large:
      report_limit_and_end_command_file(session, kStratumTooLarge);
      return true;
    case FitStatus::overflow:
      report_and_end_command_file(session, kOverflow);
      return true;
  }
  return true;
}

void estimate_command(Session& session, const CommandWords&) {
  if (!session.model) {
    report_and_end_command_file(session, kNoModel);
    return;
  }
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  if (!session.stratum) {
    report_and_end_command_file(session, kNoStratum);
    return;
  }
  // A model written under lifted limits may hold more terms than the
  // limits now in force take.
  if (session.model->term_count > session.limits.terms) {
    report_and_end_command_file(session, kTooManyTerms, {session.limits.terms});
    return;
  }
  session.fitted.reset();
  session.data_read = false;
  start_results(session);

  FittedData& fitted = session.fitted.emplace();
  fitted.model = *session.model;
  fitted.stratum = *session.stratum;
  fitted.controls_first = session.controls_first;
  StrataData& data = fitted.strata;
  const StrataOutcome built = build_strata(session.active, fitted.model, fitted.stratum,
                                           fitted.controls_first, session.limits, data);
  if (built.status != StrataStatus::ok) {
    report_strata_failure(session, built, data);
    session.fitted.reset();
    return;
  }
  write_strata_summary(output_unit(session), data);
  write_strata_notes(session.console, strata_notes(data, session.controls_first));
  session.data_read = true;

  const int nt = fitted.model.term_count;
  FitData fit_data;
  if (!arrange_groups(data, fitted.controls_first, fit_data)) {
    report_no_memory(session, static_cast<std::uint64_t>(data.strata) * 2 * sizeof(int));
    session.fitted.reset();
    return;
  }
  TraceWriter trace(output_unit(session), session.switch_on);
  FitResult result;
  const std::span<double> coefficients =
      std::span(fitted.coefficients).first(static_cast<std::size_t>(nt));
  fit_model(fit_data.view, coefficients, session.tolerance, result, StepRule::full, &trace);
  if (result.status == FitStatus::overflow || result.status == FitStatus::not_positive) {
    // Nothing of the failed fit has been printed; the fit runs again from 0.
    write_records(session.console, kStepHalving);
    fitted.coefficients.fill(0.0);
    fit_model(fit_data.view, coefficients, session.tolerance, result, StepRule::halved, &trace);
  }
  // Separation is decided from the data, whichever way the fit ended. The
  // estimates where the fit stopped usually prove at once that there is
  // none, or which pairs overlap when there is.
  const bool converged = result.status == FitStatus::converged;
  const Separation separation =
      result.status == FitStatus::too_large
          ? Separation{}
          : find_separation(fit_data.view, nt, fitted.controls_first, coefficients);
  if (separation.status == SeparationStatus::no_memory && !converged) {
    report_no_memory(session, separation.bytes_needed);
    session.fitted.reset();
    return;
  }
  if (report_fit_failure(session, fitted.model, result.status, result.unbounded, separation))
    return;

  BaseFit& base = fitted.base_fit.emplace(base_fit_of(result, nt, fitted.controls_first));
  base.rank = model_rank(fit_data.view, nt);
  write_report(output_unit(session), base, fitted.model, active_labels(session.active),
               session.confidence_level);
  record_estimate(session, fitted, fit_data.view);
  // The report stands as the fit left it; the console says what it shows.
  if (separation.separated) write_separation(session, fitted.model, separation);
  if (separation.status == SeparationStatus::no_memory)
    report_no_memory(session, separation.bytes_needed);
}
