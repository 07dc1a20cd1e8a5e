/*
 * Refits once per term from the current coefficients with that term zeroed, passing each converged
 * statistic to the observer. A converged refit's coefficients seed the next refit, and a failed
 * one is undone.
 */
#include "stratafit/estimation/fit/lr.h"

#include <algorithm>

LrOutcome run_lr_tests(const StrataView& data, double tolerance, std::span<double> coefficients,
                       LrObserver* observer, bool go_on) {
  LrOutcome outcome;
  const int term_count = static_cast<int>(coefficients.size());
  std::array<double, kMaxTerms> before{};
  for (int k = 0; k < term_count; ++k) {
    // Taken on every pass, so that a failed refit can restore exactly the values it started from.
    std::copy(coefficients.begin(), coefficients.end(), before.begin());
    // Each refit starts from the current coefficients with term k's set to 0.
    coefficients[k] = 0;
    FitResult fit;
    fit_model(data, coefficients, tolerance, fit);
    if (fit.status != FitStatus::converged) {
      // Only the first failure is recorded; later failures keep its status and unbounded flags.
      if (outcome.status == FitStatus::converged) {
        outcome.status = fit.status;
        outcome.unbounded = fit.unbounded;
      }
      if (!go_on) return outcome;
      // The next refit starts where this one did.
      std::copy(before.begin(), before.begin() + term_count, coefficients.begin());
      if (observer != nullptr) observer->on_failed_row(k, fit.status);
      continue;
    }
    if (observer != nullptr) observer->on_row(k, fit.likelihood_ratio);
  }
  return outcome;
}
