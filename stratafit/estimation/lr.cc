/*
 * Refits once per term with that term's coefficient zeroed, recording each converged refit's
 * likelihood-ratio statistic and telling the observer, until a refit fails to converge.
 */
#include "stratafit/estimation/lr.h"

LrOutcome run_lr_tests(const StrataView& data, double tolerance, std::span<double> coefficients,
                       LrObserver* observer) {
  LrOutcome outcome;
  const int term_count = static_cast<int>(coefficients.size());
  for (int k = 0; k < term_count; ++k) {
    // Each refit starts from the current coefficients with term k's set to 0.
    coefficients[k] = 0;
    FitResult fit;
    fit_model(data, coefficients, tolerance, fit);
    if (fit.status != FitStatus::converged) {
      outcome.status = fit.status;
      outcome.unbounded = fit.unbounded;
      return outcome;
    }
    outcome.statistic[k] = fit.likelihood_ratio;
    // rows counts the statistics filled so far, so a stop at term k leaves rows equal to k.
    outcome.rows = k + 1;
    if (observer != nullptr) observer->on_row(k, fit.likelihood_ratio);
  }
  return outcome;
}
