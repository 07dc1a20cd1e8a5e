/*
 * Checks base_fit_of for both analysis orders: with two terms, only the first two coefficients are
 * taken and negated for controls_first; the packed triangle 4, -1, 9 unpacks to rows [4] and [-1,
 * 9], leaving the upper cell 0; and both statistics pass through unchanged.
 */
#include "stratafit/estimation/fit/base_fit.h"

#include <gtest/gtest.h>

namespace {

TEST(BaseFitOf, SignsOfACasesFirstAnalysisAndTheCovarianceUnpacked) {
  FitResult result;
  result.coefficients[0] = 0.5;
  result.coefficients[1] = -2;
  result.coefficients[2] = 7;  // beyond the terms: not taken
  // Packed lower triangle by rows: c00; c10 c11.
  result.covariance[0] = 4;
  result.covariance[1] = -1;
  result.covariance[2] = 9;
  result.score_statistic = 3.5;
  result.likelihood_ratio = 4.25;
  for (bool controls_first : {false, true}) {
    SCOPED_TRACE(controls_first);
    const BaseFit base = base_fit_of(result, 2, controls_first);
    const double sign = controls_first ? -1 : 1;
    EXPECT_EQ(base.coefficients[0], sign * 0.5);
    EXPECT_EQ(base.coefficients[1], sign * -2);
    // Index 2 lies beyond term_count, so it keeps its default of 0.
    EXPECT_EQ(base.coefficients[2], 0.0);
    EXPECT_EQ(base.covariance[0][0], 4.0);
    EXPECT_EQ(base.covariance[1][0], -1.0);
    EXPECT_EQ(base.covariance[1][1], 9.0);
    EXPECT_EQ(base.covariance[0][1], 0.0) << "only the lower triangle";
    EXPECT_EQ(base.score_statistic, 3.5);
    EXPECT_EQ(base.likelihood_ratio, 4.25);
  }
}

}  // namespace
