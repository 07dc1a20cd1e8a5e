#include "stratafit/estimation/fit/refit.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace {

// The log likelihood of the full data at b; none when it cannot be
// evaluated.
std::optional<double> log_likelihood_at(const StrataView& data, int n, const double* b) {
  Evaluation evaluation;
  if (evaluate_likelihood(data, n, b, evaluation) != EvaluationStatus::ok) return std::nullopt;
  return evaluation.log_likelihood;
}

struct LogLikelihoods {
  double full = 0;
  double without = 0;
};

// Both log likelihoods on the full data, at the full estimates and at the
// refit's. Where either cannot be evaluated as the data stand (a calendar
// year's weights pass the range at its estimate), both are evaluated on the
// predictors centred within strata: the same likelihood, in range.
std::optional<LogLikelihoods> log_likelihoods(const StrataView& data, int n, const double* full_b,
                                              const double* without_b) {
  const auto both = [&](const StrataView& view) -> std::optional<LogLikelihoods> {
    const std::optional<double> full = log_likelihood_at(view, n, full_b);
    if (!full) return std::nullopt;
    const std::optional<double> without = log_likelihood_at(view, n, without_b);
    if (!without) return std::nullopt;
    return LogLikelihoods{*full, *without};
  };
  if (std::optional<LogLikelihoods> plain = both(data)) return plain;
  const double* const at[] = {full_b, without_b};
  std::array<Evaluation, 2> centred;
  if (evaluate_centred(data, n, at, centred) != EvaluationStatus::ok) return std::nullopt;
  return LogLikelihoods{centred[0].log_likelihood, centred[1].log_likelihood};
}

}  // namespace

RefitOutcome refit_without(const StrataView& data, int n, std::span<const double> estimates,
                           int full_rank, const std::array<bool, kMaxTerms>& dropped,
                           double tolerance) {
  RefitOutcome outcome;
  // kept[j]: the full model's number of the refit's term j.
  std::array<int, kMaxTerms> kept{};
  int m = 0;
  for (int r = 0; r < n; ++r) {
    if (!dropped[r]) kept[m++] = r;
  }

  // The subjects' rows with the kept terms only, in the same order.
  std::vector<double> x(static_cast<std::size_t>(data.subjects) * (m > 0 ? m : 1));
  for (int t = 0; t < data.subjects; ++t) {
    for (int j = 0; j < m; ++j) {
      x[static_cast<std::size_t>(t) * m + j] = data.x[static_cast<std::size_t>(t) * n + kept[j]];
    }
  }
  // The same strata, their sizes, limits and weights, with fewer terms.
  StrataView reduced = data;
  reduced.x = x;

  std::array<double, kMaxTerms> b{};
  for (int j = 0; j < m; ++j) b[j] = estimates[kept[j]];
  FitResult fit;
  fit_model(reduced, std::span<double>(b).first(static_cast<std::size_t>(m)), tolerance, fit,
            StepRule::full_then_halved);
  if (fit.status != FitStatus::converged) {
    outcome.status = fit.status;
    for (int j = 0; j < m; ++j) outcome.unbounded[kept[j]] = fit.unbounded[j];
    return outcome;
  }

  // Both log likelihoods on the full data: the refit's estimates with the
  // left-out terms at 0 give the same subsets' weights.
  std::array<double, kMaxTerms> at_refit{};
  for (int j = 0; j < m; ++j) at_refit[kept[j]] = b[j];
  const std::optional<LogLikelihoods> l =
      log_likelihoods(data, n, estimates.data(), at_refit.data());
  if (!l) {
    outcome.status = FitStatus::overflow;
    return outcome;
  }
  outcome.statistic = 2 * (l->full - l->without);
  outcome.df = full_rank - model_rank(reduced, m);
  return outcome;
}
