// Single-term likelihood-ratio tests: one quiet refit per term, starting
// from the current coefficients with that term's coefficient set to 0, and
// one row per term on the output unit. A refit whose full Newton steps
// fail runs again with halved steps, quietly like every refit.
#pragma once

#include <array>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit.h"

struct LrOutcome {
  int status = kFitConverged;               // the fit status of the refit that stopped LR
  int term = 0;                             // that refit's term (1-based); 0 when all ran
  std::array<bool, kMaxTerms> unbounded{};  // that refit's terms that grew without bound
};

// Writes the heading and the rows; stops at the first refit whose status is
// not 0 and returns it. The caller has checked the base fit and NT >= 2.
[[nodiscard]] LrOutcome run_lr_tests(const StrataView& data, const ModelSpec& model,
                                     const VariableLabel* labels, double tolerance,
                                     double* coefficients, Unit& output);
