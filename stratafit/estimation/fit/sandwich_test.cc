#include "stratafit/estimation/fit/sandwich.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(RobustVariance, SumsTheScoresOfEachClusterBeforeSquaring) {
  // One term, C = 2: the clusters {1, 1, 2} give U = -1 and 3, so the meat
  // is 1 + 9 and V = 2 * 10 * 2. Each set its own cluster gives 1 + 4 + 9.
  BaseFit fit;
  fit.coefficients[0] = 4;
  fit.covariance[0][0] = 2;
  const std::vector<double> scores = {1, -2, 3};
  const RobustVariance joined = robust_variance(scores, std::vector<double>{1, 1, 2}, fit, 1);
  EXPECT_EQ(joined.clusters, 2);
  EXPECT_DOUBLE_EQ(joined.covariance[0][0], 40);
  EXPECT_DOUBLE_EQ(joined.wald, 16.0 / 40);
  const RobustVariance apart = robust_variance(scores, std::vector<double>{3, 1, 2}, fit, 1);
  EXPECT_EQ(apart.clusters, 3);
  EXPECT_DOUBLE_EQ(apart.covariance[0][0], 56);
}

TEST(RobustVariance, ClustersNeedNotBeAdjacentAndNaNIsOneCluster) {
  BaseFit fit;
  fit.covariance[0][0] = 1;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Sets 0 and 2 share cluster 5; the two NaN sets are one cluster.
  const RobustVariance v = robust_variance(std::vector<double>{1, 10, 2, 100, 1000},
                                           std::vector<double>{5, nan, 5, 7, nan}, fit, 1);
  EXPECT_EQ(v.clusters, 3);
  EXPECT_DOUBLE_EQ(v.covariance[0][0], 3.0 * 3 + 100.0 * 100 + 1010.0 * 1010);
}

TEST(RobustVariance, TwoTermsAndAnAliasedTerm) {
  // C = [[2, 1], [1, 3]] with a third term aliased (a zero row and column).
  BaseFit fit;
  fit.coefficients = {1, -1, 0};
  fit.covariance[0][0] = 2;
  fit.covariance[1][0] = 1;
  fit.covariance[1][1] = 3;
  const std::vector<double> scores = {1, 0, 5, 0, 1, 7};  // two clusters
  const RobustVariance v = robust_variance(scores, std::vector<double>{1, 2}, fit, 3);
  // Meat [[1, 0], [0, 1]]: V = C C = [[5, 5], [5, 10]].
  EXPECT_DOUBLE_EQ(v.covariance[0][0], 5);
  EXPECT_DOUBLE_EQ(v.covariance[1][0], 5);
  EXPECT_DOUBLE_EQ(v.covariance[1][1], 10);
  EXPECT_EQ(v.covariance[2][2], 0);
  // b' V^-1 b with V^-1 = [[10, -5], [-5, 5]] / 25.
  ASSERT_TRUE(v.wald_defined);
  EXPECT_NEAR(v.wald, (10 + 10 + 5) / 25.0, 1e-12);
}

}  // namespace
