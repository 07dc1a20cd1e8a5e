// Likelihood-ratio tests by refitting: the model is fitted again without a
// set of its terms, from the full model's estimates of the others, and the
// statistic is twice the fall in the log likelihood, on as many degrees of
// freedom as the fit loses in rank. The refit is the fit of ESTIMATE: full
// Newton steps, and halved steps from the same start when they diverge.
#pragma once

#include <array>
#include <span>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/fit.h"

struct RefitOutcome {
  FitStatus status = FitStatus::converged;  // the refit's fit status
  // Terms of the refit (numbered as in the full model) whose estimates
  // grew without bound, when the refit failed that way.
  std::array<bool, kMaxTerms> unbounded{};
  double statistic = 0;  // Q = 2 (L(full) - L(without the terms))
  int df = 0;            // the full model's rank less the refitted one's
};

// data: the strata with all n terms; estimates: the full fit's n
// coefficients with the signs the fit uses; full_rank: model_rank of the
// full model; dropped[r]: term r is left out.
[[nodiscard]] RefitOutcome refit_without(const StrataView& data, int n,
                                         std::span<const double> estimates, int full_rank,
                                         const std::array<bool, kMaxTerms>& dropped,
                                         double tolerance);
