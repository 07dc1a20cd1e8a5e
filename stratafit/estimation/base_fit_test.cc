/*
 * Checks that arrange_groups swaps each stratum's two counts when controls come first and points
 * the view at the data's values from row_base. It also checks that base_fit_of flips signs only
 * when controls come first and copies only the lower triangle of the first term_count terms.
 */
#include "stratafit/estimation/base_fit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ArrangeGroups, TheGroupStoredFirstIsTheFirstGroup) {
  auto data = std::make_unique<StrataData>();
  data->strata = 3;
  const int cases[] = {1, 2, 0};
  const int controls[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) {
    data->case_count[i] = cases[i];
    data->control_count[i] = controls[i];
  }
  data->subjects = 9;
  data->row_base = 4;
  // Both orders run on the same data, so the first and second groups trade places between the
  // passes.
  for (bool controls_first : {false, true}) {
    SCOPED_TRACE(controls_first);
    FitData fit;
    arrange_groups(*data, controls_first, fit);
    EXPECT_EQ(fit.view.strata, 3);
    EXPECT_EQ(fit.view.subjects, 9);
    EXPECT_EQ(fit.view.x.data(), data->values.data() + 4) << "the rows follow the record";
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fit.view.first[i], controls_first ? controls[i] : cases[i]) << i;
      EXPECT_EQ(fit.view.second[i], controls_first ? cases[i] : controls[i]) << i;
    }
  }
}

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
    // Only the coefficients take the sign; the covariance and both statistics are the same in both
    // passes.
    const double sign = controls_first ? -1 : 1;
    EXPECT_EQ(base.coefficients[0], sign * 0.5);
    EXPECT_EQ(base.coefficients[1], sign * -2);
    // With two terms, the third coefficient keeps BaseFit's zero.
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
