#include "stratafit/report/probability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

TEST(LogGamma, KnownValuesAndDomain) {
  EXPECT_NEAR(log_gamma(0.5), std::log(std::sqrt(std::numbers::pi)), 1e-7);
  EXPECT_NEAR(log_gamma(1), 0, 1e-10);
  EXPECT_NEAR(log_gamma(2), 0, 1e-10);
  EXPECT_NEAR(log_gamma(10), std::log(362880.0), 1e-10);  // no shift above 7
  EXPECT_NEAR(log_gamma(3.5), std::lgamma(3.5), 1e-10);
  EXPECT_EQ(log_gamma(0), 0);
  EXPECT_EQ(log_gamma(-1), 0);
}

TEST(NormalTail, BranchesAndSymmetry) {
  EXPECT_EQ(normal_tail(0, true), 0.5);
  EXPECT_EQ(normal_tail(0, false), 0.5);
  for (double z : {0.3, 1.28, 1.2800001, 2.5, 6.9, 7.5}) {
    EXPECT_EQ(normal_tail(-z, true), normal_tail(z, false)) << z;
    EXPECT_NEAR(normal_tail(z, true), 0.5 * std::erfc(z / std::sqrt(2.0)), 1e-9) << z;
  }
  // 1.28 is the last argument of the rational form, just above it the
  // continued fraction takes over; both near 0.1.
  EXPECT_NEAR(normal_tail(1.28, true), 0.1002726, 1e-7);
  EXPECT_NEAR(normal_tail(std::nextafter(1.28, 2.0), true), 0.1002726, 1e-7);
  EXPECT_NEAR(normal_tail(10, true) / 7.61985302416e-24, 1, 1e-6);
  EXPECT_EQ(normal_tail(10, false), 1.0);  // lower tail beyond 7 is exactly 1
  EXPECT_EQ(normal_tail(20, true), 0.0);   // beyond 18.66 the tail is 0
  EXPECT_EQ(normal_tail(-20, false), 0.0);
}

TEST(ChiSquareTail, UpperFivePercentPoints) {
  struct Case {
    int df;
    double point;  // upper 5 % point
  };
  const Case cases[] = {{1, 3.8414588206941240},
                        {2, 5.9914645471079799},
                        {3, 7.8147279032511792},
                        {60, 79.0819444878487303}};
  for (const Case& c : cases) EXPECT_NEAR(chi_square_tail(c.point, c.df), 0.05, 1e-7) << c.df;
  // Above 60 df the Wilson-Hilferty form gives slightly less than 0.05.
  const double p61 = chi_square_tail(80.2320978487627201, 61);
  EXPECT_LT(p61, 0.05);
  EXPECT_GT(p61, 0.049);
}

TEST(ChiSquareTail, ClosedFormsAndEdges) {
  // log_gamma(1) is not exactly 0, so the sums differ in the 11th digit.
  EXPECT_NEAR(chi_square_tail(3.2, 2), std::exp(-1.6), 1e-10);
  EXPECT_NEAR(chi_square_tail(4, 4), std::exp(-2.0) * 3, 1e-10);
  EXPECT_EQ(chi_square_tail(400, 10), 0.0);  // every term below e^-80
  EXPECT_EQ(chi_square_tail(0, 3), 1.0);
  EXPECT_EQ(chi_square_tail(-2, 3), 1.0);
  EXPECT_EQ(chi_square_tail(2, 0), 1.0);
  // One degree of freedom: only the normal part, 2 P(Z > sqrt(x)).
  EXPECT_EQ(chi_square_tail(4, 1), 2 * normal_tail(2, true));
}

TEST(NormalQuantile, PointsAndFaults) {
  EXPECT_NEAR(normal_quantile(0.025).value(), -1.9599639845400536, 5e-8);
  EXPECT_NEAR(normal_quantile(0.975).value(), 1.9599639845400536, 5e-8);
  EXPECT_NEAR(normal_quantile(0.25).value(), -0.67448975019608171, 5e-8);
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  EXPECT_EQ(normal_quantile(1e-20).has_value(), true);
  for (const double p : {1e-21, 0.0, 1.0, std::nan("")}) {
    EXPECT_EQ(normal_quantile(p), std::nullopt) << p;
  }
}

TEST(PreciseNormalQuantile, AgreesWithRToTheLastDigitsInEachRegion) {
  // R's qnorm, printed to 17 digits: the centre, the tails and far out.
  const struct {
    double p;
    double z;
  } points[] = {{0.975, 1.95996398454005361},
                {0.025, -1.95996398454005383},
                {0.3, -0.52440051270804067},
                {1e-10, -6.36134090240405570},
                {1 - 1e-5, 4.26489079392383985}};
  for (const auto& point : points) {
    EXPECT_NEAR(precise_normal_quantile(point.p).value(), point.z, 4e-16 * std::fabs(point.z))
        << point.p;
  }
  EXPECT_EQ(precise_normal_quantile(0.5), 0.0);
  for (const double p : {0.0, 1.0, -0.5, std::nan("")}) {
    EXPECT_EQ(precise_normal_quantile(p), std::nullopt) << p;
  }
}

}  // namespace
