#include "stratafit/estimation/lr.h"

#include <algorithm>

LrOutcome run_lr_tests(const StrataView& data, int term_count, double tolerance,
                       double* coefficients, LrObserver* observer, bool go_on) {
  LrOutcome outcome;
  std::array<double, kMaxTerms> before{};
  for (int k = 0; k < term_count; ++k) {
    std::copy(coefficients, coefficients + term_count, before.begin());
    // Each refit starts from the current coefficients with term k's set to 0.
    coefficients[k] = 0;
    FitResult fit;
    fit_model(data, term_count, coefficients, tolerance, fit);
    if (fit.status != kFitConverged) {
      if (outcome.status == kFitConverged) {
        outcome.status = fit.status;
        outcome.unbounded = fit.unbounded;
      }
      if (!go_on) return outcome;
      // The next refit starts from where this one did.
      std::copy(before.begin(), before.begin() + term_count, coefficients);
      if (observer != nullptr) observer->on_failed_row(k, fit.status);
      continue;
    }
    outcome.statistic[k] = fit.likelihood_ratio;
    ++outcome.rows;
    if (observer != nullptr) observer->on_row(k, fit.likelihood_ratio);
  }
  return outcome;
}
