#include "stratafit/estimation/core/recursion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Stratum {
  int t = 0;
  int m = 0;
  int n = 0;
  std::vector<double> x;  // t rows of n terms
};

Stratum random_stratum(std::mt19937_64& rng, int t, int m, int n) {
  std::normal_distribution<double> normal(0.0, 1.0);
  Stratum s{t, m, n, {}};
  for (int i = 0; i < t * n; ++i) s.x.push_back(std::round(normal(rng) * 100) / 100);
  return s;
}

StratumDenominator denominator(const Stratum& s, const std::vector<double>& b,
                               RecursionStatus expected = RecursionStatus::ok) {
  RecursionWork work;
  StratumDenominator d;
  EXPECT_EQ(stratum_denominator(s.x, s.t, s.m, s.n, b.data(), work, d), expected);
  return d;
}

// The definition, every m-subset by bit masks, in long double: ln D of the
// uncentred sums, their weighted mean and covariance.
struct Moments {
  long double log_d = 0;
  std::vector<long double> mean;
  std::vector<long double> cov;  // packed
};

Moments enumerated(const Stratum& s, const std::vector<double>& b) {
  const int n = s.n;
  std::vector<long double> m1(n, 0), m2(n * n, 0);
  long double d = 0;
  for (unsigned mask = 0; mask < (1u << s.t); ++mask) {
    if (std::popcount(mask) != s.m) continue;
    std::vector<long double> sum(n, 0);
    for (int j = 0; j < s.t; ++j)
      if (mask >> j & 1u)
        for (int r = 0; r < n; ++r) sum[r] += s.x[j * n + r];
    long double eta = 0;
    for (int r = 0; r < n; ++r) eta += b[r] * sum[r];
    const long double w = std::exp(eta);
    d += w;
    for (int r = 0; r < n; ++r) {
      m1[r] += w * sum[r];
      for (int q = 0; q < n; ++q) m2[r * n + q] += w * sum[r] * sum[q];
    }
  }
  Moments out;
  out.log_d = std::log(d);
  for (int r = 0; r < n; ++r) out.mean.push_back(m1[r] / d);
  for (int r = 0; r < n; ++r)
    for (int q = 0; q <= r; ++q) out.cov.push_back(m2[r * n + q] / d - out.mean[r] * out.mean[q]);
  return out;
}

void expect_near_relative(long double expected, double actual, double scale, const char* what) {
  EXPECT_NEAR(static_cast<double>(expected), actual, 1e-12 * scale) << what;
}

TEST(StratumDenominator, AgreesWithEveryShapeOfTheEnumerationToWithinRounding) {
  std::mt19937_64 rng(18);
  for (int t = 2; t <= 10; ++t) {
    for (int m = 1; m < t; ++m) {
      const int n = 1 + (t + m) % 4;
      const Stratum s = random_stratum(rng, t, m, n);
      for (const double scale : {0.0, 0.7, -2.5}) {
        std::vector<double> b;
        for (int r = 0; r < n; ++r) b.push_back(scale * (r % 2 == 0 ? 1 : -0.5));
        const StratumDenominator d = denominator(s, b);
        const Moments e = enumerated(s, b);
        // The centred sums move ln D by m b'c and the mean by m c.
        double shift = 0;
        for (int r = 0; r < n; ++r) shift += s.m * b[r] * d.centre[r];
        expect_near_relative(e.log_d, d.log_denominator + shift, 1 + std::fabs(d.log_denominator),
                             "ln D");
        for (int r = 0; r < n; ++r) {
          expect_near_relative(e.mean[r], d.gradient[r] + s.m * d.centre[r],
                               1 + std::fabs(e.mean[r]), "gradient");
        }
        for (int k = 0; k < n * (n + 1) / 2; ++k) {
          expect_near_relative(e.cov[k], d.hessian[k], 1 + std::fabs(e.cov[k]), "hessian");
        }
      }
    }
  }
}

double log_choose(int t, int m) {
  return std::lgamma(t + 1.0) - std::lgamma(m + 1.0) - std::lgamma(t - m + 1.0);
}

TEST(StratumDenominator, AtZeroCountsTheSubsetsExactlyAndGivesTheHypergeometricCovariance) {
  // At b = 0 every weight is 1 and the levels are whole numbers: D is
  // C(t, m) exactly. The covariance of a sum of m drawn without
  // replacement from t values is m (t - m) / (t (t - 1)) sum (x_j - c)^2.
  std::mt19937_64 rng(7);
  struct Case {
    int t, m;
    double binomial;
  };
  for (const Case c : {Case{30, 5, 142506}, Case{14, 2, 91}, Case{25, 12, 5200300},
                       Case{60, 30, 118264581564861424.0}}) {
    const Stratum s = random_stratum(rng, c.t, c.m, 2);
    const StratumDenominator d = denominator(s, {0.0, 0.0});
    EXPECT_EQ(d.log_denominator, std::log(c.binomial)) << c.t << ":" << c.m;
    EXPECT_EQ(d.first_log_weight, 0.0);
    double ss = 0;
    for (int j = 0; j < c.t; ++j) ss += (s.x[j * 2] - d.centre[0]) * (s.x[j * 2] - d.centre[0]);
    const double factor = static_cast<double>(c.m) * (c.t - c.m) / (c.t * (c.t - 1.0));
    EXPECT_NEAR(d.hessian[0], factor * ss, 1e-12 * factor * ss);
    EXPECT_NEAR(d.gradient[0], 0.0, 1e-12);
  }
}

TEST(StratumDenominator, HoldsSumsFarBeyondTheDoubleRange) {
  // C(1200, 600) is about 1E359; two classes of subject, x = 0 (a of them)
  // and x = 1, give D = sum_k C(a, k) C(t - a, m - k) e^(b k).
  struct Case {
    int t, m, a;
    double b;
  };
  for (const Case c : {Case{1200, 600, 500, 0.0}, Case{1200, 600, 500, 1.5}, Case{40, 5, 20, 300.0},
                       Case{40, 5, 20, -300.0}}) {
    Stratum s{c.t, c.m, 1, {}};
    for (int j = 0; j < c.t; ++j) s.x.push_back(j < c.a ? 0.0 : 1.0);
    const StratumDenominator d = denominator(s, {c.b});
    long double top = -INFINITY;
    std::vector<long double> terms;
    for (int k = 0; k <= c.m; ++k) {
      if (k > c.t - c.a || c.m - k > c.a) continue;
      terms.push_back(log_choose(c.t - c.a, k) + log_choose(c.a, c.m - k) + c.b * k);
      top = std::max(top, terms.back());
    }
    long double sum = 0;
    for (long double v : terms) sum += std::exp(v - top);
    const long double expected = top + std::log(sum) - c.m * c.b * d.centre[0];
    EXPECT_NEAR(d.log_denominator, static_cast<double>(expected),
                1e-11 * std::fabs(static_cast<double>(expected)))
        << c.t << ":" << c.m << " b=" << c.b;
  }
}

TEST(StratumDenominator, OneInTheFirstGroupSumsTheWeightsInTheStatedOrder) {
  // With m = 1 the recursion is the sum of w_j = exp(eta_j - top) in
  // subject order; these are its doubles bit for bit.
  std::mt19937_64 rng(3);
  const Stratum s = random_stratum(rng, 23, 1, 3);
  const std::vector<double> b = {0.4, -1.1, 2.0};
  const StratumDenominator d = denominator(s, b);
  std::vector<double> c(3), xc(3);
  for (int r = 0; r < 3; ++r) {
    double sum = 0;
    for (int j = 0; j < s.t; ++j) sum = sum + s.x[j * 3 + r];
    c[r] = sum / s.t;
    EXPECT_EQ(d.centre[r], c[r]);
  }
  const auto eta_of = [&](int j) {
    double eta = 0;
    for (int r = 0; r < 3; ++r) xc[r] = s.x[j * 3 + r] - c[r];
    for (int r = 0; r < 3; ++r) eta = eta + b[r] * xc[r];
    return eta;
  };
  double top = -INFINITY;
  for (int j = 0; j < s.t; ++j) top = std::max(top, eta_of(j));
  double sum = 0;
  std::vector<double> m1(3, 0), m2(6, 0);
  for (int j = 0; j < s.t; ++j) {
    const double w = std::exp(eta_of(j) - top);
    sum = sum + w * 1.0;
    for (int r = 0; r < 3; ++r) m1[r] = m1[r] + w * (0.0 + xc[r] * 1.0);
    for (int r = 0, k = 0; r < 3; ++r)
      for (int q = 0; q <= r; ++q, ++k)
        m2[k] = m2[k] + w * (((0.0 + xc[r] * 0.0) + xc[q] * 0.0) + (xc[r] * xc[q]) * 1.0);
  }
  EXPECT_EQ(d.log_denominator, (std::log(sum) + 0 * std::log(2.0)) + 1 * top);
  for (int r = 0, k = 0; r < 3; ++r) {
    EXPECT_EQ(d.gradient[r], m1[r] / sum);
    for (int q = 0; q <= r; ++q, ++k) {
      EXPECT_EQ(d.hessian[k], m2[k] / sum - (m1[r] / sum) * (m1[q] / sum));
    }
  }
}

TEST(StratumDenominator, AShiftedPredictorChangesNothingBeyondRounding) {
  std::mt19937_64 rng(11);
  const Stratum s = random_stratum(rng, 17, 4, 2);
  Stratum shifted = s;
  for (int j = 0; j < s.t; ++j) shifted.x[j * 2 + 1] += 10000;
  const std::vector<double> b = {0.8, -0.6};
  const StratumDenominator d = denominator(s, b);
  const StratumDenominator e = denominator(shifted, b);
  EXPECT_NEAR(d.first_log_weight - d.log_denominator, e.first_log_weight - e.log_denominator, 1e-9);
  for (int r = 0; r < 2; ++r) {
    EXPECT_NEAR(d.first_sums[r] - d.gradient[r], e.first_sums[r] - e.gradient[r], 1e-9);
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.hessian[k], e.hessian[k], 1e-9 * d.hessian[k]);
}

TEST(StratumDenominator, OverflowsOnlyWhereTheStratumsOwnWeightDoes) {
  // Subject 0 has x = 1, the other 19 have 0: the largest centred linear
  // predictor is b (1 - 1/20).
  Stratum s{20, 3, 1, std::vector<double>(20, 0.0)};
  s.x[0] = 1;
  denominator(s, {700.0});    // e^665: in range, though D's terms reach e^1330
  denominator(s, {-1000.0});  // the others' weights are e^50; subject 0's underflows
  denominator(s, {760.0}, RecursionStatus::overflow);  // e^722 is beyond the range
  denominator(s, {NAN}, RecursionStatus::overflow);
}

// The third central moments of the subsets' sums, by the definition in
// long double, against the recursion carried to the third order; its
// lower orders are those of the second-order recursion bit for bit. The
// strata reach beyond the enumeration's size and far from b = 0, where the
// weights span many orders of magnitude and levels are rescaled.
TEST(StratumThirdMoments, AgreesWithTheDefinition) {
  std::mt19937_64 rng(29);
  struct Case {
    int t, m, n;
    double scale;
  };
  for (const Case c : {Case{2, 1, 1, 0.5}, Case{5, 2, 3, 0.0}, Case{8, 3, 2, 1.2},
                       Case{12, 5, 4, -0.8}, Case{16, 1, 3, 2.0}, Case{15, 7, 2, 6.0}}) {
    const Stratum s = random_stratum(rng, c.t, c.m, c.n);
    const int n = c.n;
    std::vector<double> b;
    for (int r = 0; r < n; ++r) b.push_back(c.scale * (r % 2 == 0 ? 1 : -0.6));
    const StratumDenominator second = denominator(s, b);
    RecursionWork work;
    StratumDenominator d;
    std::vector<double> third;
    ASSERT_EQ(stratum_third_moments(s.x, s.t, s.m, n, b.data(), work, d, third),
              RecursionStatus::ok);
    EXPECT_EQ(d.log_denominator, second.log_denominator);
    for (int r = 0; r < n; ++r) EXPECT_EQ(d.gradient[r], second.gradient[r]);

    // The definition, about the mean of the uncentred sums.
    std::vector<std::vector<long double>> sums;
    std::vector<long double> weights;
    long double total = 0;
    for (unsigned mask = 0; mask < (1u << s.t); ++mask) {
      if (std::popcount(mask) != s.m) continue;
      std::vector<long double> sum(n, 0);
      for (int j = 0; j < s.t; ++j)
        if (mask >> j & 1u)
          for (int r = 0; r < n; ++r) sum[r] += s.x[j * n + r];
      long double eta = 0;
      for (int r = 0; r < n; ++r) eta += b[r] * sum[r];
      sums.push_back(sum);
      weights.push_back(std::exp(eta));
      total += weights.back();
    }
    std::vector<long double> mean(n, 0);
    for (std::size_t a = 0; a < sums.size(); ++a)
      for (int r = 0; r < n; ++r) mean[r] += weights[a] / total * sums[a][r];
    long double size = 0;
    std::vector<long double> want;
    for (int r = 0; r < n; ++r) {
      for (int q = 0; q <= r; ++q) {
        for (int u = 0; u <= q; ++u) {
          long double v = 0;
          for (std::size_t a = 0; a < sums.size(); ++a) {
            v += weights[a] / total * (sums[a][r] - mean[r]) * (sums[a][q] - mean[q]) *
                 (sums[a][u] - mean[u]);
          }
          want.push_back(v);
          size = std::max(size, std::fabs(v));
        }
      }
    }
    ASSERT_EQ(third.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(third[k], static_cast<double>(want[k]), 1e-11 * (1 + static_cast<double>(size)))
          << c.t << ":" << c.m << " k=" << k;
    }
  }
}

}  // namespace
