/*
 * Writes the TEST table: a fixed heading, then one row for each refit that left out a set of
 * terms. write_refit_row first keeps one entry per run of neighbouring terms in the same group, so
 * a factor's indicators are named once. It then writes each kept term's predictors, one line each,
 * and puts the figures on the line of the very last predictor. Those figures are the failure
 * reason when the refit did not converge, dots when it takes no degree of freedom, and otherwise
 * the statistic, its df and the chi-square P-value.
 */
#include "stratafit/report/refit_table.h"

#include <algorithm>
#include <vector>

#include "stratafit/report/probability.h"
#include "stratafit/report/terms.h"

namespace {

// Why a refit gave no statistic, in a few words after the row's name.
const char* failure_reason(const RefitOutcome& outcome) {
  // Any unbounded flag decides the text before the status is read. An iteration_limit refit with
  // one unbounded estimate reports growth without limit, not non-convergence.
  if (std::find(outcome.unbounded.begin(), outcome.unbounded.end(), true) !=
      outcome.unbounded.end()) {
    return "not refitted: estimates grow without limit";
  }
  switch (outcome.status) {
    case FitStatus::iteration_limit:
      return "not refitted: the refit did not converge";
    case FitStatus::not_positive:
      return "not refitted: information not positive semi-definite";
    case FitStatus::too_large:
      return "not refitted: a stratum exceeds 10 cases + controls";
    case FitStatus::overflow:
    // Both overflow and converged leave the switch and get the overflow text. write_refit_row asks
    // for a reason only when the status is not converged.
    case FitStatus::converged:  // never asked: a converged refit has figures
      break;
  }
  return "not refitted: the likelihood overflows";
}

}  // namespace

void write_refit_heading(Unit& output) {
  write_records(output, R"~(/, " H0:  term = 0    lr statistic    df    P-value", END)~");
}

void write_refit_row(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels,
                     std::span<const int> terms, const RefitOutcome& outcome) {
  // A factor's indicators are one term of the MODEL command: it is named
  // once, by its variables' labels.
  std::vector<int> shown;
  for (const int t : terms) {
    // Only a term and the one kept before it are compared, so a group's terms must lie side by
    // side in `terms`. With terms {1, 2} in one group, only 1 is kept.
    if (shown.empty() || term_group(model, shown.back()) != term_group(model, t)) {
      shown.push_back(t);
    }
  }
  FieldValues values;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Term run = model_term(model, shown[i]);
    for (int q = run.first; q <= run.last; ++q) {
      // Clearing for each predictor leaves `values` holding only the last label written. The "+"
      // line and the figures line reuse that label.
      values.clear();
      append_chars(values, label_text(labels, model.predictors[q]));
      if (q < run.last) write_records(output, R"~(2X, 12A1, "*", END)~", values);
    }
    if (i + 1 < shown.size()) write_records(output, R"~(2X, 12A1, "+", END)~", values);
  }
  if (outcome.status != FitStatus::converged) {
    values.emplace_back(failure_reason(outcome));
    write_records(output, "2X, 12A1, 3X, A, END", values);
  } else if (outcome.df < 1) {
    values.emplace_back(outcome.df);
    write_records(output, R"~(2X, 12A1, 15X, ".", I6, 10X, ".", END)~", values);
  } else {
    values.emplace_back(outcome.statistic);
    values.emplace_back(outcome.df);
    values.emplace_back(chi_square_tail(outcome.statistic, outcome.df));
    write_records(output, "2X, 12A1, 1X, F15.4, I6, F11.4, END", values);
  }
}
