/*
 * Runs ESTIMATE: it checks that a model, an active file and a stratum variable are set, builds the
 * strata from the active file and prints their counts. It then arranges them as matched groups, or
 * as event sets when COUNTS is on, fits the model and writes the report, followed by the
 * dispersion and the cluster-robust variance where they apply. report_strata_failure and
 * report_fit_failure turn failure statuses into messages. The steps run in a fixed order: a fit
 * with full steps, a retry with halved steps from zero if needed, the separation check, the
 * failure report, and then the results.
 */
#include "stratafit/session/estimate_command.h"

#include <optional>
#include <string>
#include <vector>

#include "stratafit/data/strata.h"
#include "stratafit/data/strata_notes.h"
#include "stratafit/estimation/core/event_sets.h"
#include "stratafit/estimation/core/fit_data.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/estimation/fit/fit.h"
#include "stratafit/estimation/fit/sandwich.h"
#include "stratafit/report/design_report.h"
#include "stratafit/report/notes.h"
#include "stratafit/report/report.h"
#include "stratafit/report/strata_table.h"
#include "stratafit/report/trace.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/results_log.h"
#include "stratafit/session/separation_notice.h"

namespace {

// A count in six columns, as I6 shows it, or after a blank where it fills
// them (from 100000), so that it never runs into the word before it.
std::string count_text(long long count) {
  std::string text = std::to_string(count);
  // Pads on the left to six characters: 42 becomes four blanks then "42", and 123456 becomes "
  // 123456".
  if (text.size() < 6) return std::string(6 - text.size(), ' ') + text;
  return " " + text;
}

// The data set could not be built: the message for each cause.
void report_strata_failure(Session& session, const StrataOutcome& built, const StrataData& data) {
  switch (built.status) {
    case StrataStatus::ok:
      return;
    case StrataStatus::degenerate:
      // When values_come_back is set, kDegenerate goes to the console first and
      // kDegenerateUnsorted ends the command file; otherwise kDegenerate alone ends it.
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
      // The count of records read is padded by count_text before it goes into the message.
      report_and_end_command_file(session, kDamagedSysFile, {count_text(data.records_read)});
      return;
    case StrataStatus::cluster_varies:
      report_and_end_command_file(session, kClusterVaries, {std::to_string(built.stratum_id)});
      return;
    case StrataStatus::weight_varies:
      report_and_end_command_file(session, kWeightVaries, {std::to_string(built.stratum_id)});
      return;
    case StrataStatus::weight_invalid:
      report_and_end_command_file(session, kWeightInvalid,
                                  {std::to_string(built.stratum_id), built.offending});
      return;
    case StrataStatus::count_invalid:
      report_and_end_command_file(session, kCountInvalid,
                                  {std::to_string(built.stratum_id), built.offending});
      return;
    case StrataStatus::no_events:
      report_and_end_command_file(session, kNoEvents);
      return;
  }
}

// CLUSTER: the robust variance from each set's score at the estimates
// (in the fit's signs; the sandwich does not depend on them), weighted as
// the likelihood weighs the set. Sets of weight 0 belong to no cluster.
std::optional<RobustVariance> write_cluster_report(Session& session, const FittedData& fitted,
                                                   const StrataView& view,
                                                   const EventSets& event_sets,
                                                   const FitResult& result) {
  const StrataData& data = fitted.strata;
  const int nt = fitted.model.term_count;
  const auto n = static_cast<std::size_t>(nt);
  // Row-major by stratum: term r of stratum i sits at i * n + r, for view.strata rows of nt
  // values.
  std::vector<double> scores(static_cast<std::size_t>(view.strata) * n);
  if (stratum_scores(view, nt, result.coefficients.data(), scores) != EvaluationStatus::ok) {
    // An overflow while scoring ends the command file, and nullopt tells the caller to record no
    // robust variance.
    report_and_end_command_file(session, kOverflow);
    return std::nullopt;
  }
  std::vector<double> kept_scores;
  std::vector<double> clusters;
  for (int i = 0; i < view.strata; ++i) {
    const double w = stratum_weight(view, i);
    // Written as a negation, so a NaN weight is skipped as well as zero and negative weights.
    if (!(w > 0)) continue;
    // Under COUNTS the view's strata are event sets, and event_sets.stratum maps each one back to
    // the stratum whose cluster value it takes; for matched sets the view index is the stratum.
    const int s = data.counts ? event_sets.stratum[static_cast<std::size_t>(i)] : i;
    clusters.push_back(data.cluster[static_cast<std::size_t>(s)]);
    for (std::size_t r = 0; r < n; ++r) {
      // Each kept set adds exactly one entry to clusters and n entries to kept_scores, which keeps
      // the two vectors aligned for robust_variance.
      kept_scores.push_back(w * scores[static_cast<std::size_t>(i) * n + r]);
    }
  }
  const BaseFit& base = *fitted.base_fit;
  const RobustVariance robust = robust_variance(kept_scores, clusters, base, nt);
  const std::span<const VariableLabel> labels = active_labels(session.active);
  std::string name;
  // Every blank is dropped from the cluster variable's label before it is passed to write_robust
  // as the cluster name.
  for (const char c : label_text(labels, fitted.design.cluster)) {
    if (c != ' ') name += c;
  }
  write_robust(output_unit(session), robust, base, model_df(base, nt), fitted.model, labels,
               session.confidence_level, name);
  return robust;
}

}  // namespace

bool report_fit_failure(Session& session, const ModelSpec& model, FitStatus status,
                        const std::array<bool, kMaxTerms>& unbounded,
                        const Separation& separation) {
  // too_large is not treated as a failure here, so it skips the separation and unbounded messages
  // and reaches its own case in the switch.
  const bool failed = status != FitStatus::converged && status != FitStatus::too_large;
  // Separation is reported ahead of any other cause, even when the fit also stopped on an
  // iteration limit or overflow.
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
  // Reached only for a status value outside the cases above; it is still treated as a failure.
  return true;
}

void estimate_command(Session& session, const CommandWords&) {
  // The checks run in this order, and only the first missing piece is reported.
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
  // The previous fit and data_read are cleared before anything is read, so that a failed build
  // does not leave the old data set looking current.
  session.fitted.reset();
  session.data_read = false;
  start_results(session);

  FittedData& fitted = session.fitted.emplace();
  fitted.model = *session.model;
  fitted.stratum = *session.stratum;
  fitted.controls_first = session.controls_first;
  // -1 stands for no cluster variable or no weight variable.
  fitted.design =
      StrataDesign{session.cluster.value_or(-1), session.weight.value_or(-1), session.counts};
  StrataData& data = fitted.strata;
  const StrataOutcome built =
      build_strata(session.active, fitted.model, fitted.stratum, fitted.controls_first,
                   session.limits, data, fitted.design);
  if (built.status != StrataStatus::ok) {
    report_strata_failure(session, built, data);
    session.fitted.reset();
    return;
  }
  // Count data get their own summary. Matched sets get the strata summary, weighted counts only
  // when a weight was read, and notes on the console.
  if (data.counts) {
    write_counts_summary(output_unit(session), data);
  } else {
    write_strata_summary(output_unit(session), data);
    if (!data.weight.empty()) write_weighted_counts(output_unit(session), data);
    write_strata_notes(session.console, strata_notes(data, session.controls_first));
  }
  // Set only after the strata have been built and shown.
  session.data_read = true;

  // Counts are fitted as the sets of their events, each with its case
  // first; matched sets as they stand.
  const int nt = fitted.model.term_count;
  // Event sets always put the case first, so the CASES/CONTROLS order applies only to matched
  // sets.
  const bool controls_first = fitted.controls_first && !data.counts;
  FitData fit_data;
  EventSets event_sets;
  const bool arranged = data.counts ? arrange_event_sets(data, event_sets)
                                    : arrange_groups(data, controls_first, fit_data);
  if (!arranged) {
    // The size reported is two ints per stratum; for example, 1000 strata with a 4-byte int gives
    // 8000 bytes.
    report_no_memory(session, static_cast<std::uint64_t>(data.strata) * 2 * sizeof(int));
    session.fitted.reset();
    return;
  }
  // event_sets and fit_data stay in scope until the end of the function, because the view refers
  // to one of them.
  const StrataView& view = data.counts ? event_sets.view : fit_data.view;
  TraceWriter trace(output_unit(session), session.switch_on);
  FitResult result;
  // The fit writes straight into the first nt entries of fitted.coefficients, so the stored
  // estimates are wherever the fit stopped.
  const std::span<double> coefficients =
      std::span(fitted.coefficients).first(static_cast<std::size_t>(nt));
  StepMemory memory;
  fit_model(view, coefficients, session.tolerance, result, StepRule::full, &trace, &memory);
  // Only overflow and a non-positive-definite step trigger the retry with halved steps; other
  // statuses go directly to the separation check.
  if (result.status == FitStatus::overflow || result.status == FitStatus::not_positive) {
    // Nothing of the failed fit has been printed; the fit runs again from 0.
    write_records(session.console, kStepHalving);
    // The whole array is zeroed, which also resets the span the second fit starts from.
    fitted.coefficients.fill(0.0);
    fit_model(view, coefficients, session.tolerance, result, StepRule::halved, &trace, &memory);
  }
  // Separation is decided from the data, whichever way the fit ended. The
  // estimates where the fit stopped usually prove at once that there is
  // none, or which pairs overlap when there is.
  const bool converged = result.status == FitStatus::converged;
  // A too_large stratum skips the separation search and uses a default Separation.
  const Separation separation =
      result.status == FitStatus::too_large
          ? Separation{}
          : find_separation(view, nt, controls_first, coefficients, LeftOutTerms::not_wanted);
  // Running out of memory stops the command only when the fit did not converge; a converged fit is
  // reported, and the memory message follows at the end.
  if (separation.status == SeparationStatus::no_memory && !converged) {
    report_no_memory(session, separation.bytes_needed);
    session.fitted.reset();
    return;
  }
  // On a fit failure the command stops here, before base_fit is set.
  if (report_fit_failure(session, fitted.model, result.status, result.unbounded, separation))
    return;

  BaseFit& base = fitted.base_fit.emplace(base_fit_of(result, nt, controls_first));
  // The rank is taken from the view, not from the fit, and is also used for the count dispersion
  // below.
  base.rank = model_rank(view, nt);
  const std::span<const VariableLabel> labels = active_labels(session.active);
  write_report(output_unit(session), base, fitted.model, labels, session.confidence_level);
  record_estimate(session, fitted, view);
  if (data.counts) {
    const Dispersion dispersion = count_dispersion(data, base.coefficients, base.rank);
    write_dispersion(output_unit(session), dispersion, base, fitted.model, labels,
                     session.confidence_level);
    record_quasi(session, fitted, dispersion);
  }
  if (!data.cluster.empty()) {
    const std::optional<RobustVariance> robust =
        write_cluster_report(session, fitted, view, event_sets, result);
    // A robust variance is recorded only when the cluster report was written.
    if (robust) record_robust(session, fitted, *robust);
  }
  // The report stands as the fit left it; the console says what it shows.
  if (separation.separated) write_separation(session, fitted.model, separation);
  // Reached only for a converged fit, since an unconverged one has already returned above.
  if (separation.status == SeparationStatus::no_memory)
    report_no_memory(session, separation.bytes_needed);
}
