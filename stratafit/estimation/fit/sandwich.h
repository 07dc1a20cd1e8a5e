// The cluster-robust (sandwich) variance of a conditional logistic fit,
//   V = C (sum over clusters c of U_c U_c') C,
// where C is the model covariance (the generalised inverse of the
// information at the estimate) and U_c sums, over the sets of cluster c,
// each set's weighted score contribution at the estimate. No small-sample
// factor is applied; G/(G-1), for G clusters, converts V to the figure of
// programs that apply one. Also the robust Wald statistic b' V^- b.
#pragma once

#include <array>
#include <span>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/base_fit.h"

struct RobustVariance {
  int clusters = 0;
  // [i][j], j <= i, as BaseFit's covariance.
  std::array<std::array<double, kMaxTerms>, kMaxTerms> covariance{};
  double wald = 0;  // b' V^- b, on the fit's rank as degrees of freedom
  bool wald_defined = false;
};

// scores: term r of set i at scores[i * n + r], already multiplied by the
// set's weight; cluster: each set's cluster value. Sets of equal cluster
// value (NaN equal to NaN) are summed in set order, and the clusters added
// in ascending order of their values, so the doubles never depend on the
// order of the records beyond that of the sets.
[[nodiscard]] RobustVariance robust_variance(std::span<const double> scores,
                                             std::span<const double> cluster, const BaseFit& fit,
                                             int n);
