/*
 * Turns a fit result into a BaseFit: the coefficients are negated when controls_first, and the
 * covariance is unpacked from its packed lower triangle.
 */
#include "stratafit/estimation/fit/base_fit.h"

#include <algorithm>
#include <new>

BaseFit base_fit_of(const FitResult& result, int term_count, bool controls_first) {
  BaseFit base;
  const int nt = std::clamp(term_count, 0, kMaxTerms);
  const double sign = controls_first ? -1.0 : 1.0;
  for (int i = 0; i < nt; ++i) {
    base.coefficients[i] = sign * result.coefficients[i];
    // Packed row i starts at i(i+1)/2, so row 1 reads entries 1 and 2.
    for (int j = 0; j <= i; ++j) base.covariance[i][j] = result.covariance[i * (i + 1) / 2 + j];
  }
  base.score_statistic = result.score_statistic;
  base.likelihood_ratio = result.likelihood_ratio;
  return base;
}
