/*
 * Keeps the session's log of result rows, the rows PLOT draws and the model summary. start_results
 * empties all three, record_estimate then fills the summary and plot rows and appends its rows.
 * record_quasi and record_robust add their own rows and fill summary fields only when a summary
 * exists. record_rows appends any other analysis and replaces the plot rows only for EXACT or
 * FIRTH.
 */
#include "stratafit/session/results_log.h"

#include <array>
#include <utility>

#include "stratafit/report/report.h"

void start_results(Session& session) {
  session.results.clear();
  session.model_summary.reset();
  session.plot_rows.clear();
}

std::string fitted_term_name(const Session& session, const FittedData& fitted, int term) {
  return term_name(fitted.model, active_labels(session.active), term);
}

void record_estimate(Session& session, const FittedData& fitted, const StrataView& view) {
  const BaseFit& base = *fitted.base_fit;
  const int nt = fitted.model.term_count;
  std::vector<ResultRow> rows;
  ModelSummary summary;
  for (int t = 0; t < nt; ++t) {
    summary.term_names.push_back(fitted_term_name(session, fitted, t));
    rows.push_back(estimate_row(summary.term_names.back(), base.coefficients[t],
                                base.covariance[t][t], session.confidence_level));
    std::vector<double>& row = summary.covariance.emplace_back(static_cast<std::size_t>(nt));
    // Only the lower triangle is read: for nt = 2, row 0 column 1 takes covariance[1][0], making
    // the stored matrix symmetric.
    for (int u = 0; u < nt; ++u) row[u] = t >= u ? base.covariance[t][u] : base.covariance[u][t];
  }
  // The log likelihood at 0 and at the estimate, on the strata as stored,
  // where the fit's own coefficients belong.
  const std::array<double, kMaxTerms> zero{};
  // `zero` has kMaxTerms entries, so nt must not exceed kMaxTerms.
  Evaluation at_zero;
  Evaluation at_estimate;
  // If either evaluation fails, both figures become kNoFigure, so a null value is never paired
  // with a missing estimate.
  if (evaluate_likelihood(view, nt, zero.data(), at_zero) == EvaluationStatus::ok &&
      evaluate_likelihood(view, nt, fitted.coefficients.data(), at_estimate) ==
          EvaluationStatus::ok) {
    summary.log_likelihood_null = at_zero.log_likelihood;
    summary.log_likelihood = at_estimate.log_likelihood;
  } else {
    summary.log_likelihood_null = kNoFigure;
    summary.log_likelihood = kNoFigure;
  }
  summary.df = model_df(base, nt);
  summary.subjects = fitted.strata.subjects;
  summary.cases = fitted.strata.cases;
  summary.strata = fitted.strata.strata;
  summary.terms = nt;
  summary.level = session.confidence_level;
  summary.score_statistic = base.score_statistic;
  summary.likelihood_ratio = base.likelihood_ratio;
  session.model_summary = std::move(summary);
  // The plot rows are replaced, while results grow by appending after whatever came since
  // start_results.
  session.plot_rows = rows;
  session.results.insert(session.results.end(), rows.begin(), rows.end());
}

void record_quasi(Session& session, const FittedData& fitted, const Dispersion& dispersion) {
  // Without an estimated dispersion no rows are added and the summary is left as it was.
  if (!dispersion.defined) return;
  const BaseFit& base = *fitted.base_fit;
  std::vector<ResultRow> rows;
  for (int t = 0; t < fitted.model.term_count; ++t) {
    // The model variance is scaled by phi: a variance of 0.04 with phi 2.5 gives 0.1.
    ResultRow& row = rows.emplace_back(
        estimate_row(fitted_term_name(session, fitted, t), base.coefficients[t],
                     base.covariance[t][t] * dispersion.phi, session.confidence_level));
    row.analysis = "QUASI";
  }
  if (session.model_summary) session.model_summary->dispersion = dispersion.phi;
  session.results.insert(session.results.end(), rows.begin(), rows.end());
}

void record_robust(Session& session, const FittedData& fitted, const RobustVariance& robust) {
  const BaseFit& base = *fitted.base_fit;
  const int nt = fitted.model.term_count;
  std::vector<ResultRow> rows;
  std::vector<std::vector<double>> covariance;
  for (int t = 0; t < nt; ++t) {
    ResultRow& row =
        rows.emplace_back(estimate_row(fitted_term_name(session, fitted, t), base.coefficients[t],
                                       robust.covariance[t][t], session.confidence_level));
    row.analysis = "ROBUST";
    std::vector<double>& line = covariance.emplace_back(static_cast<std::size_t>(nt));
    for (int u = 0; u < nt; ++u) {
      // The robust matrix is mirrored from its lower triangle in the same way as the model
      // covariance.
      line[u] = t >= u ? robust.covariance[t][u] : robust.covariance[u][t];
    }
  }
  if (session.model_summary) {
    session.model_summary->clusters = robust.clusters;
    // An undefined robust Wald statistic is stored as kNoFigure.
    session.model_summary->robust_wald = robust.wald_defined ? robust.wald : kNoFigure;
    session.model_summary->robust_covariance = std::move(covariance);
  }
  session.results.insert(session.results.end(), rows.begin(), rows.end());
}

void record_rows(Session& session, std::vector<ResultRow> rows) {
  if (rows.empty()) return;
  const std::string& analysis = rows.front().analysis;
  // Only the first row's analysis name decides whether the rows also become the plot rows.
  if (analysis == "EXACT" || analysis == "FIRTH") session.plot_rows = rows;
  session.results.insert(session.results.end(), rows.begin(), rows.end());
}
