/*
 * Runs EXACT on the data set kept by the last ESTIMATE. The strata are rearranged into groups,
 * prepare_exact builds the exact data, and then, for each term from 1 to nt,
 * conditional_distribution and exact_inference fill one ExactRow. The rows are then printed and
 * saved as EXACT results. Progress throttles the console lines that the two callbacks request
 * during long sums. Any failure in preparation or in a term's distribution ends the command before
 * anything is written to the report.
 */
#include "stratafit/session/exact_command.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "stratafit/estimation/core/fit_data.h"
#include "stratafit/estimation/exact/exact.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/report/exact_report.h"
#include "stratafit/report/terms.h"
#include "stratafit/session/design_command.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/results_log.h"
#include "stratafit/session/session.h"

namespace {

// Long runs say where they are on the console: the first word after two
// seconds, then one a second.
struct Progress {
  using Clock = std::chrono::steady_clock;
  // Messages go to the console even when OUTPUT sends the report elsewhere.
  Unit& console;
  Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  // Before the first line is shown, only the two-second wait from start applies.
  bool shown = false;

  // True when a line is due now, which it then counts as shown.
  bool due() {
    const Clock::time_point now = Clock::now();
    // For example, a call at 1.5 s is silent, a call at 2.1 s shows a line, and the next line
    // waits until 3.1 s.
    if (now - start < std::chrono::seconds(2)) return false;
    if (shown && now - last < std::chrono::seconds(1)) return false;
    shown = true;
    last = now;
    return true;
  }
  // While the case sets of a large stratum are summed, before any term.
  void report_case_sets(int stratum, int strata) {
    if (!due()) return;
    write_records(console, kExactCaseSetsProgress, {stratum, strata});
    flush_console();
  }
  void report(int term, int terms, int stratum, int strata) {
    if (!due()) return;
    write_records(console, strata > 9999 ? kExactProgressWide : kExactProgress,
                  {term, terms, stratum, strata});
    flush_console();
  }
};

// The distribution outgrew its budget. When the term whose values spread
// widest takes only two values, fewer classes cannot help: the number of
// terms is the cause.
void report_too_many_states(Session& session, const ModelSpec& model,
                            std::span<const VariableLabel> labels, const ExactData& data,
                            int term) {
  // term is 1-based, hence term - 1. With a single term, kExactTooManyStates is used even if that
  // term is binary.
  if (data.terms > 1 && data.binary[static_cast<std::size_t>(term - 1)]) {
    report_and_end_command_file(session, kExactTooManyTerms, {data.terms});
    return;
  }
  report_and_end_command_file(session, kExactTooManyStates, {term_name(model, labels, term - 1)});
}

}  // namespace

void exact_command(Session& session, const CommandWords&) {
  const FittedData* fitted = fitted_data(session);
  if (fitted == nullptr) {
    // data_read tells a data set that was read and then invalidated apart from one that was never
    // read.
    report_and_end_command_file(session, session.data_read ? kExactChanged : kExactNoData);
    return;
  }
  if (refuse_design(session, *fitted, false)) return;

  // The strata as stored: the first group of each stratum comes first.
  const ModelSpec& model = fitted->model;
  const int nt = model.term_count;
  FitData fit_data;
  if (!arrange_groups(fitted->strata, fitted->controls_first, fit_data)) {
    report_no_memory(session, static_cast<std::uint64_t>(fitted->strata.strata) * 2 * sizeof(int));
    return;
  }
  const StrataView& view = fit_data.view;
  const int strata = view.strata;
  // With no terms, a note goes to the output unit and nothing is recorded, and the command file is
  // not ended.
  if (nt == 0) {
    write_records(output_unit(session), kExactNoTerms);
    return;
  }

  const std::span<const VariableLabel> labels = active_labels(session.active);
  Progress progress{session.console};
  // The callback receives the stratum now being summed, and Progress decides whether to show it.
  const ExactPrepared prepared = prepare_exact(view, nt, fitted->controls_first, [&](int stratum) {
    progress.report_case_sets(stratum, strata);
  });
  switch (prepared.status) {
    case ExactStatus::ok:
      break;
    case ExactStatus::too_large:
      report_limit_and_end_command_file(session, kStratumTooLarge);
      return;
    case ExactStatus::too_many_states:  // the case sets of a large stratum
      report_too_many_states(session, model, labels, prepared.data, prepared.term);
      return;
    case ExactStatus::not_whole:
      report_and_end_command_file(session, kExactNotWhole,
                                  {term_name(model, labels, prepared.term - 1)});
      return;
  }

  std::vector<ExactRow> rows(nt);
  // Terms are numbered from 1 for conditional_distribution; row k - 1 holds term k.
  for (int k = 1; k <= nt; ++k) {
    const DistributionOutcome outcome = conditional_distribution(
        prepared.data, k, [&](int stratum) { progress.report(k, nt, stratum, strata); });
    if (outcome.status != ExactStatus::ok) {
      // The term that outgrew the budget comes from the outcome, which may differ from k.
      report_too_many_states(session, model, labels, prepared.data, outcome.term);
      return;
    }
    const ExactInference inference =
        exact_inference(outcome.distribution, session.confidence_level);
    ExactRow& row = rows[k - 1];
    row.varies = inference.varies;
    row.estimate = inference.estimate;
    row.median_unbiased = inference.median_unbiased;
    row.lower = inference.lower;
    row.upper = inference.upper;
    row.score_p = inference.score_p;
    row.probability_p = inference.probability_p;
    row.mid_p = inference.mid_p;
  }
  write_exact_report(output_unit(session), model, labels, session.confidence_level, rows);
  std::vector<ResultRow> saved;
  for (int t = 0; t < nt; ++t) {
    const ExactRow& row = rows[t];
    ResultRow& result = saved.emplace_back();
    result.analysis = "EXACT";
    result.term = term_name(model, labels, t);
    result.level = session.confidence_level;
    // A term that does not vary keeps only its name, analysis and level, with no numbers filled
    // in.
    if (!row.varies) continue;
    result.estimate = row.estimate;
    result.lower = row.lower;
    result.upper = row.upper;
    // The estimate and its limits are on the log-odds scale, so exp gives the odds ratio and its
    // limits.
    result.odds_ratio = std::exp(row.estimate);
    result.or_lower = std::exp(row.lower);
    result.or_upper = std::exp(row.upper);
    result.p = row.score_p;
    result.prob_p = row.probability_p;
    result.mid_p = row.mid_p;
    result.median_unbiased = row.median_unbiased ? "TRUE" : "FALSE";
  }
  record_rows(session, std::move(saved));
}
