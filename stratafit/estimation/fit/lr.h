// Single-term likelihood-ratio tests: one quiet refit per term, starting
// from the current coefficients with that term's coefficient set to 0. A
// refit whose full Newton steps fail runs again with halved steps, quietly
// like every refit.
#pragma once

#include <array>
#include <span>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/fit.h"

// Hears each term's statistic as soon as its refit has converged, so rows
// already shown stay when a later refit fails.
class LrObserver {
 public:
  virtual ~LrObserver() = default;
  virtual void on_row(int term, double statistic) = 0;  // term 0-based
  // A refit that failed, when the tests go on past failures.
  virtual void on_failed_row(int /*term*/, FitStatus /*status*/) {}
};

struct LrOutcome {
  FitStatus status = FitStatus::converged;  // the fit status of the refit that stopped LR
  std::array<bool, kMaxTerms> unbounded{};  // the failed refit's terms that grew without bound
};

// Refits term by term and stops at the first refit that does not converge,
// or, with go_on, tells the observer of each failed refit and goes on (the
// outcome then holds the first failure's status; a failed refit leaves the
// coefficients as it found them). coefficients: one per term, those of the
// base fit, moved on by each refit. The caller has checked the base fit and
// that there are at least two terms.
[[nodiscard]] LrOutcome run_lr_tests(const StrataView& data, double tolerance,
                                     std::span<double> coefficients, LrObserver* observer = nullptr,
                                     bool go_on = false);
