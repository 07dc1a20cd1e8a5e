#include "stratafit/estimation/core/likelihood.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stratafit/estimation/core/recursion.h"
#include "stratafit/estimation/core/test_support.h"

namespace {

double choose(int t, int m) {
  double c = 1;
  for (int i = 1; i <= m; ++i) c = c * (t - m + i) / i;
  return c;
}

// Strata given subject by subject; every helper keeps the arrays alive.
struct Data {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<double> x;  // n values per subject
  int n = 0;

  void add_stratum(int m, const std::vector<std::vector<double>>& subjects) {
    first.push_back(m);
    second.push_back(static_cast<int>(subjects.size()) - m);
    for (const auto& s : subjects) x.insert(x.end(), s.begin(), s.end());
  }
  StrataView view() const { return estimation_test::view_of(first, second, x, n); }
};

// The same data with the two groups of every stratum exchanged.
Data exchanged(const Data& d) {
  Data e;
  e.n = d.n;
  int offset = 0;
  for (std::size_t i = 0; i < d.first.size(); ++i) {
    const int m = d.first[i];
    const int c = d.second[i];
    e.first.push_back(c);
    e.second.push_back(m);
    const auto row = [&](int j) { return d.x.begin() + (offset + j) * d.n; };
    e.x.insert(e.x.end(), row(m), row(m + c));
    e.x.insert(e.x.end(), row(0), row(m));
    offset += m + c;
  }
  return e;
}

// The definition, summed over every subset by bit masks: an outside check
// of the enumeration, the reverse position mapping and the moments.
Evaluation brute_force(const Data& d, const std::vector<double>& b) {
  const int n = d.n;
  Evaluation e;
  int offset = 0;
  for (std::size_t i = 0; i < d.first.size(); ++i) {
    const int m = d.first[i];
    const int t = m + d.second[i];
    if (m > 0 && m < t) {
      double sum_w = 0;
      std::vector<double> m1(n, 0), m2(n * n, 0), first_sum(n, 0);
      for (unsigned mask = 0; mask < (1u << t); ++mask) {
        if (std::popcount(mask) != m) continue;
        std::vector<double> s(n, 0);
        for (int j = 0; j < t; ++j) {
          if (mask & (1u << j)) {
            for (int r = 0; r < n; ++r) s[r] += d.x[(offset + j) * n + r];
          }
        }
        double eta = 0;
        for (int r = 0; r < n; ++r) eta += b[r] * s[r];
        const double w = std::exp(eta);
        sum_w += w;
        for (int r = 0; r < n; ++r) {
          m1[r] += w * s[r];
          for (int q = 0; q < n; ++q) m2[r * n + q] += w * s[r] * s[q];
        }
        if (mask == (1u << m) - 1) {
          e.log_likelihood += eta;
          first_sum = s;
        }
      }
      e.log_likelihood -= std::log(sum_w);
      for (int r = 0; r < n; ++r) {
        e.score[r] += first_sum[r] - m1[r] / sum_w;
        for (int q = 0; q <= r; ++q) {
          e.information[r * (r + 1) / 2 + q] +=
              m2[r * n + q] / sum_w - (m1[r] / sum_w) * (m1[q] / sum_w);
        }
      }
    }
    offset += t;
  }
  return e;
}

// The sums in the order that fixes every double: one stratum after
// another, its subsets in Chase's order from the first group, each
// subset's sums and linear predictor moved by one exchange, and each
// moment updated by one subset after another. Every path must give these
// doubles bit for bit, however it shares the work among vector lanes.
Evaluation in_stated_order(const Data& d, const std::vector<double>& b) {
  const int n = d.n;
  Evaluation e;
  int offset = 0;
  for (std::size_t i = 0; i < d.first.size(); ++i) {
    const int m = d.first[i];
    const int t = m + d.second[i];
    const double* rows = d.x.data() + offset * n;
    offset += t;
    if (m == 0 || m == t) continue;
    if (t > kMaxSubjectsPerStratum) {
      // Summed by recursion, and added in its place.
      RecursionWork work;
      StratumDenominator z;
      EXPECT_EQ(stratum_denominator(std::span<const double>(rows, static_cast<std::size_t>(t) * n),
                                    t, m, n, b.data(), work, z),
                RecursionStatus::ok);
      e.log_likelihood = (e.log_likelihood + z.first_log_weight) - z.log_denominator;
      for (int r = 0; r < n; ++r) e.score[r] = (e.score[r] + z.first_sums[r]) - z.gradient[r];
      for (int k = 0; k < n * (n + 1) / 2; ++k) e.information[k] = e.information[k] + z.hessian[k];
      continue;
    }
    std::vector<double> s(n, 0), m1(n, 0), m2(n * (n + 1) / 2, 0);
    double eta = 0;
    for (int r = 0; r < n; ++r) {
      for (int j = 0; j < m; ++j) {
        s[r] = s[r] + rows[j * n + r];
        eta = eta + rows[j * n + r] * b[r];
      }
    }
    double w = std::exp(eta);
    double d_sum = 0;
    d_sum = d_sum + w;
    e.log_likelihood = e.log_likelihood + std::log(d_sum);
    for (int r = 0; r < n; ++r) e.score[r] = e.score[r] + s[r];
    SubsetState state;
    start_subsets(state, m, t);
    for (;;) {
      for (int r = 0, k = 0; r < n; ++r) {
        m1[r] = m1[r] + s[r] * w;
        for (int q = 0; q <= r; ++q, ++k) m2[k] = m2[k] + (s[r] * s[q]) * w;
      }
      int in = 0;
      int out = 0;
      if (!next_subset(state, in, out)) break;
      for (int r = 0; r < n; ++r) {
        const double step = rows[(t - in) * n + r] - rows[(t - out) * n + r];
        s[r] = s[r] + step;
        eta = eta + b[r] * step;
      }
      w = std::exp(eta);
      d_sum = d_sum + w;
    }
    e.log_likelihood = e.log_likelihood - std::log(d_sum);
    const double dd = d_sum * d_sum;
    for (int r = 0, k = 0; r < n; ++r) {
      e.score[r] = e.score[r] - m1[r] / d_sum;
      for (int q = 0; q <= r; ++q, ++k) {
        e.information[k] = e.information[k] + (m2[k] * d_sum - m1[r] * m1[q]) / dd;
      }
    }
  }
  return e;
}

// Three predictors over strata of every kind: 1:1, 1:4, 3:4, 5:5, 4:6, and
// strata with an empty group whose subjects still take their places.
Data mixed_data() {
  Data d;
  d.n = 3;
  double v = 0.1;
  const auto next = [&v]() {
    v = std::fmod(v * 7.3 + 0.37, 2.0) - 0.5;
    return v;
  };
  const auto stratum = [&](int m, int t) {
    std::vector<std::vector<double>> subjects;
    for (int j = 0; j < t; ++j) subjects.push_back({next(), next(), next()});
    d.add_stratum(m, subjects);
  };
  stratum(0, 3);  // no first group: skipped, but it shifts every offset
  stratum(1, 2);
  stratum(1, 5);
  stratum(3, 3);  // no second group
  stratum(3, 7);
  stratum(5, 10);
  stratum(4, 10);
  return d;
}

void expect_close(const Evaluation& got, const Evaluation& want, int n, double tol) {
  EXPECT_NEAR(got.log_likelihood, want.log_likelihood, tol);
  for (int r = 0; r < n; ++r) EXPECT_NEAR(got.score[r], want.score[r], tol) << "U" << r;
  for (int k = 0; k < n * (n + 1) / 2; ++k) {
    EXPECT_NEAR(got.information[k], want.information[k], tol) << "I" << k;
  }
}

TEST(EvaluateLikelihood, AgreesWithTheSumOverAllSubsets) {
  const Data d = mixed_data();
  for (const std::vector<double>& b :
       {std::vector<double>{0, 0, 0}, {0.7, -1.3, 0.25}, {-2.0, 3.0, 1.5}}) {
    Evaluation e;
    ASSERT_EQ(evaluate_likelihood(d.view(), d.n, b.data(), e), EvaluationStatus::ok);
    expect_close(e, brute_force(d, b), d.n, 1e-9);
  }
}

TEST(EvaluateLikelihood, AtZeroEveryWeightIsOne) {
  const Data d = mixed_data();
  const std::vector<double> b(3, 0.0);
  Evaluation e;
  ASSERT_EQ(evaluate_likelihood(d.view(), d.n, b.data(), e), EvaluationStatus::ok);
  // L = -sum ln C(T, m) over the strata with both groups present.
  const double want = -(std::log(2.0) + std::log(5.0) + std::log(choose(7, 3)) +
                        std::log(choose(10, 5)) + std::log(choose(10, 4)));
  EXPECT_NEAR(e.log_likelihood, want, 1e-12);

  // U = sum [s(F) - (m / T) * stratum sum].
  std::vector<double> u(3, 0.0);
  int offset = 0;
  for (std::size_t i = 0; i < d.first.size(); ++i) {
    const int m = d.first[i];
    const int t = m + d.second[i];
    if (m > 0 && m < t) {
      for (int r = 0; r < 3; ++r) {
        double all = 0;
        double first = 0;
        for (int j = 0; j < t; ++j) {
          const double v = d.x[(offset + j) * 3 + r];
          all += v;
          if (j < m) first += v;
        }
        u[r] += first - static_cast<double>(m) / t * all;
      }
    }
    offset += t;
  }
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(e.score[r], u[r], 1e-12);
}

TEST(EvaluateLikelihood, ExchangingTheGroupsNegatesTheCoefficients) {
  const Data d = mixed_data();
  const Data e = exchanged(d);
  const std::vector<double> b{0.7, -1.3, 0.25};
  const std::vector<double> minus_b{-0.7, 1.3, -0.25};
  Evaluation got;
  Evaluation want;
  ASSERT_EQ(evaluate_likelihood(d.view(), 3, b.data(), want), EvaluationStatus::ok);
  ASSERT_EQ(evaluate_likelihood(e.view(), 3, minus_b.data(), got), EvaluationStatus::ok);
  for (int r = 0; r < 3; ++r) want.score[r] = -want.score[r];
  expect_close(got, want, 3, 1e-10);
}

TEST(EvaluateLikelihood, PredictorConstantWithinStrataLeavesItsRowZero) {
  Data d;
  d.n = 2;
  d.add_stratum(1, {{1, 5}, {0, 5}, {2, 5}});
  d.add_stratum(2, {{3, -1}, {1, -1}, {0, -1}, {1, -1}});
  const std::vector<double> b{0.4, 2.0};
  Evaluation e;
  ASSERT_EQ(evaluate_likelihood(d.view(), 2, b.data(), e), EvaluationStatus::ok);
  EXPECT_NEAR(e.score[1], 0, 1e-12);
  EXPECT_NEAR(e.information[1], 0, 1e-12);  // (2, 1)
  EXPECT_NEAR(e.information[2], 0, 1e-12);  // (2, 2)
  EXPECT_GT(e.information[0], 0);
}

TEST(EvaluateLikelihood, WeightsOutOfRangeAreReportedNotReturned) {
  struct Case {
    const char* what;
    std::vector<double> values;  // one predictor; a 1:2 stratum then a 1:1 pair
    double b;
  };
  const Case cases[] = {
      // exp of a linear predictor above ln(DBL_MAX) would be infinite
      {"overflow", {800, 0, 0, 1, 0}, 1.0},
      // every weight of the first stratum underflows to 0: ln D undefined
      {"all underflow", {1, 1, 1, 1, 0}, -800.0},
      // the first group's weight alone underflows: ln w(F) is -infinity
      {"first group underflows", {-800, 0, 0, 1, 0}, 1.0},
  };
  for (const Case& c : cases) {
    Data d;
    d.n = 1;
    d.add_stratum(1, {{c.values[0]}, {c.values[1]}, {c.values[2]}});
    d.add_stratum(1, {{c.values[3]}, {c.values[4]}});
    Evaluation e;
    EXPECT_EQ(evaluate_likelihood(d.view(), 1, &c.b, e), EvaluationStatus::overflow) << c.what;
  }
  // A large weight whose moments stay in range is still a result.
  Data d;
  d.n = 1;
  d.add_stratum(1, {{300}, {0}});
  const double b = 1;
  Evaluation e;
  EXPECT_EQ(evaluate_likelihood(d.view(), 1, &b, e), EvaluationStatus::ok);
  EXPECT_NEAR(e.log_likelihood, 0, 1e-12);
}

// Data sets for the two paths of the moment updates. Values come from a
// fixed sequence so that every run sees the same doubles.
struct Sequence {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
  }
};

Data random_strata(int n, const std::vector<std::pair<int, int>>& shapes, std::uint64_t seed,
                   double scale) {
  Data d;
  d.n = n;
  Sequence seq{seed};
  for (const auto& [m, t] : shapes) {
    std::vector<std::vector<double>> subjects(t, std::vector<double>(n));
    for (auto& subject : subjects) {
      for (double& v : subject) v = scale * seq.next();
    }
    d.add_stratum(m, subjects);
  }
  return d;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

struct PathCase {
  std::string what;
  Data data;
};

std::vector<PathCase> path_cases() {
  std::vector<PathCase> cases;
  // 1:1 pairs, five terms.
  cases.push_back(
      {"1:1 pairs", random_strata(5, std::vector<std::pair<int, int>>(15, {1, 2}), 11, 2.0)});
  // Every shape the enumeration allows, for a count of terms that is not
  // a multiple of four.
  std::vector<std::pair<int, int>> shapes;
  for (int t = 2; t <= kMaxSubjectsPerStratum; ++t) {
    for (int m = 1; m < t; ++m) shapes.push_back({m, t});
  }
  cases.push_back({"m:n, 7 terms", random_strata(7, shapes, 23, 1.0)});
  cases.push_back({"m:n, 3 terms", mixed_data()});
  // The largest model: 20 terms in strata of 10 split 5:5, 4:6 and 6:4.
  cases.push_back(
      {"20 terms",
       random_strata(20, {{5, 10}, {4, 10}, {6, 10}, {5, 10}, {1, 10}, {9, 10}}, 37, 0.8)});
  cases.push_back({"19 terms", random_strata(19, {{5, 10}, {3, 7}, {2, 9}}, 41, 0.8)});
  // Products of terms: columns that multiply others, on scales far apart.
  {
    Data d = random_strata(4, {{2, 6}, {3, 8}, {1, 4}, {5, 10}}, 53, 10.0);
    Data p;
    p.n = 6;
    p.first = d.first;
    p.second = d.second;
    for (std::size_t k = 0; k < d.x.size(); k += 4) {
      const double* v = &d.x[k];
      const double row[] = {v[0], v[1], v[2], v[0] * v[1], v[0] * v[1] * v[2], v[3] * 1e-3};
      p.x.insert(p.x.end(), row, row + 6);
    }
    cases.push_back({"products", p});
  }
  // Strata of one shape fill the vectors' lanes: 8 and 8 and a last 3
  // of 1:4, beside 1:1 pairs whose last batch is a single stratum.
  {
    std::vector<std::pair<int, int>> many(19, {1, 5});
    many.insert(many.end(), 9, std::pair<int, int>{1, 2});
    cases.push_back({"lanes filled and left over", random_strata(6, many, 71, 1.2)});
  }
  // More strata than are summed at a time, shapes interleaved, so that
  // strata of one shape are summed out of stratum order and added in it.
  {
    std::vector<std::pair<int, int>> interleaved;
    for (int k = 0; k < 150; ++k) interleaved.push_back({1 + k % 3, 4 + k % 5});
    cases.push_back({"more strata than a window", random_strata(4, interleaved, 83, 1.0)});
  }
  // Strata beyond the enumeration's size, summed by recursion between
  // strata of shapes that fill lanes: each is added in its place.
  {
    std::vector<std::pair<int, int>> shapes;
    for (int k = 0; k < 12; ++k) shapes.push_back({1, 2});
    shapes.insert(shapes.end(), {{1, 11}, {2, 3}, {3, 14}, {1, 2}, {5, 12}, {2, 5}, {2, 5}});
    cases.push_back({"strata beyond ten subjects", random_strata(5, shapes, 89, 1.3)});
  }
  // Runs of strata of one shape beyond ten subjects are summed side by
  // side, a batch to a vector: 1:10 sets fill the lanes and leave three
  // over, m:n sets of two shapes take the later levels of the recursion,
  // and a lone one goes alone.
  {
    std::vector<std::pair<int, int>> runs(19, {1, 11});
    runs.insert(runs.end(), 5, std::pair<int, int>{3, 14});
    runs.insert(runs.end(), {{1, 2}, {2, 12}, {2, 12}, {2, 12}, {1, 11}, {1, 3}});
    runs.insert(runs.end(), 9, std::pair<int, int>{4, 13});
    cases.push_back({"runs beyond ten subjects", random_strata(5, runs, 97, 1.3)});
    // Far apart values: a stratum's weights span more than 2^64, so some
    // lanes rescale their levels while others of the batch do not.
    cases.push_back({"runs with weights far apart", random_strata(3, runs, 101, 40.0)});
  }
  // Missing values leave strata short of subjects: groups of every size,
  // an empty group, a stratum of one subject, strata of uneven sizes.
  cases.push_back(
      {"missing data",
       random_strata(11, {{0, 4}, {1, 1}, {4, 5}, {3, 3}, {1, 3}, {2, 7}, {4, 9}, {3, 10}}, 67,
                     1.5)});
  return cases;
}

TEST(MomentPaths, EveryPathGivesTheDoublesOfTheStatedOrderBitForBit) {
  struct Path {
    const char* name;
    MomentPath path;
  };
  std::vector<Path> paths;
  for (const Path p : {Path{"portable", MomentPath::portable}, Path{"AVX2", MomentPath::avx2},
                       Path{"AVX-512", MomentPath::avx512}, Path{"fastest", MomentPath::fastest}}) {
    if (moment_path_available(p.path)) paths.push_back(p);
  }
  for (const PathCase& c : path_cases()) {
    const int n = c.data.n;
    Sequence seq{99};
    // Coefficients at zero, small, and large enough that the weights of a
    // stratum span many orders of magnitude.
    for (const double scale : {0.0, 0.3, 2.5}) {
      std::vector<double> b(n);
      for (double& v : b) v = scale * seq.next();
      const Evaluation want = in_stated_order(c.data, b);
      for (const Path& p : paths) {
        Evaluation got;
        ASSERT_EQ(evaluate_likelihood(c.data.view(), n, b.data(), got, p.path),
                  EvaluationStatus::ok)
            << c.what << " " << p.name;
        EXPECT_EQ(bits(want.log_likelihood), bits(got.log_likelihood)) << c.what << " " << p.name;
        for (std::size_t r = 0; r < want.score.size(); ++r) {
          EXPECT_EQ(bits(want.score[r]), bits(got.score[r]))
              << c.what << " " << p.name << " U" << r;
        }
        for (std::size_t k = 0; k < want.information.size(); ++k) {
          EXPECT_EQ(bits(want.information[k]), bits(got.information[k]))
              << c.what << " " << p.name << " I" << k;
        }
      }
      // The stated order is also the definition.
      expect_close(want, brute_force(c.data, b), n, 1e-8 * (1 + std::fabs(want.log_likelihood)));
    }
  }
}

TEST(MomentPaths, OverflowIsReportedOnEveryPath) {
  Data enumerated;
  enumerated.n = 1;
  enumerated.add_stratum(1, {{800}, {0}, {0}});
  // Strata of one shape beyond ten subjects, summed side by side, of which
  // only the second's weight overflows.
  Data batched;
  batched.n = 1;
  for (const double far : {1.0, 2000.0, 2.0}) {
    std::vector<std::vector<double>> subjects(11, std::vector<double>{0.0});
    subjects[3][0] = far;
    batched.add_stratum(1, subjects);
  }
  const double b = 1;
  for (const Data* d : {&enumerated, &batched}) {
    for (const MomentPath path :
         {MomentPath::portable, MomentPath::avx2, MomentPath::avx512, MomentPath::fastest}) {
      Evaluation e;
      EXPECT_EQ(evaluate_likelihood(d->view(), 1, &b, e, path), EvaluationStatus::overflow);
    }
  }
}

// The strata of `d` from `begin` to `end` alone.
Data strata_of(const Data& d, std::size_t begin, std::size_t end) {
  Data part;
  part.n = d.n;
  int offset = 0;
  for (std::size_t i = 0; i < d.first.size(); ++i) {
    const int t = d.first[i] + d.second[i];
    if (i >= begin && i < end) {
      part.first.push_back(d.first[i]);
      part.second.push_back(d.second[i]);
      part.x.insert(part.x.end(), d.x.begin() + offset * d.n, d.x.begin() + (offset + t) * d.n);
    }
    offset += t;
  }
  return part;
}

TEST(StratumWeights, WeightOneGivesTheDoublesOfNoWeightsBitForBit) {
  for (const PathCase& c : path_cases()) {
    const int n = c.data.n;
    const std::vector<double> ones(c.data.first.size(), 1.0);
    StrataView weighted = c.data.view();
    weighted.weights = ones;
    Sequence seq{7};
    std::vector<double> b(n);
    for (double& v : b) v = 0.8 * seq.next();
    Evaluation want;
    Evaluation got;
    ASSERT_EQ(evaluate_likelihood(c.data.view(), n, b.data(), want), EvaluationStatus::ok);
    ASSERT_EQ(evaluate_likelihood(weighted, n, b.data(), got), EvaluationStatus::ok);
    EXPECT_EQ(bits(want.log_likelihood), bits(got.log_likelihood)) << c.what;
    for (std::size_t r = 0; r < want.score.size(); ++r) {
      EXPECT_EQ(bits(want.score[r]), bits(got.score[r])) << c.what << " U" << r;
    }
    for (std::size_t k = 0; k < want.information.size(); ++k) {
      EXPECT_EQ(bits(want.information[k]), bits(got.information[k])) << c.what << " I" << k;
    }
  }
}

// Each stratum's terms times its weight, whether the stratum is enumerated
// or summed by recursion: the weighted sum of the strata taken one by one.
// A weight of 0 leaves its stratum out, even one whose weights overflow.
TEST(StratumWeights, EachStratumCountsItsWeightTimes) {
  const std::vector<std::pair<int, int>> shapes{{1, 2},  {2, 5}, {1, 12}, {0, 3},
                                                {3, 14}, {1, 2}, {4, 9},  {1, 4}};
  Data d = random_strata(3, shapes, 131, 1.1);
  // Stratum 7 carries a value whose weight is beyond the range at b.
  d.x[d.x.size() - 3] = 900;
  const std::vector<double> b{0.9, -0.6, 1.4};
  struct Case {
    const char* what;
    std::vector<double> weights;
  };
  const Case cases[] = {
      {"whole numbers", {2, 1, 3, 5, 1, 4, 2, 0}},
      {"fractions", {0.5, 2.25, 0.125, 1, 1.75, 3.5, 0.3, 0}},
      {"zeros", {0, 1, 0, 0, 2, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    StrataView view = d.view();
    view.weights = c.weights;
    Evaluation got;
    ASSERT_EQ(evaluate_likelihood(view, 3, b.data(), got), EvaluationStatus::ok) << c.what;
    Evaluation want;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (c.weights[i] == 0) continue;
      Evaluation one;
      ASSERT_EQ(evaluate_likelihood(strata_of(d, i, i + 1).view(), 3, b.data(), one),
                EvaluationStatus::ok);
      want.log_likelihood += c.weights[i] * one.log_likelihood;
      for (int r = 0; r < 3; ++r) want.score[r] += c.weights[i] * one.score[r];
      for (int k = 0; k < 6; ++k) want.information[k] += c.weights[i] * one.information[k];
    }
    expect_close(got, want, 3, 1e-10);
  }
  // The overflowing stratum counts once it has a weight.
  StrataView view = d.view();
  const std::vector<double> all(shapes.size(), 1.0);
  view.weights = all;
  Evaluation e;
  EXPECT_EQ(evaluate_likelihood(view, 3, b.data(), e), EvaluationStatus::overflow);
}

// Each stratum's own score is the definition's, from the enumeration and
// from the recursion alike; the rows add up to the likelihood's score, and
// a stratum with an empty group has a row of zeros.
TEST(StratumScores, EachRowIsItsStratumsScore) {
  const std::vector<std::pair<int, int>> shapes{{1, 2},  {0, 4}, {2, 5},  {1, 11}, {3, 3},
                                                {5, 13}, {1, 2}, {4, 10}, {2, 7}};
  const Data d = random_strata(4, shapes, 211, 1.2);
  const int n = 4;
  for (const std::vector<double>& b :
       {std::vector<double>{0, 0, 0, 0}, std::vector<double>{0.8, -1.1, 0.4, 1.7}}) {
    std::vector<double> scores(shapes.size() * n, -99.0);
    ASSERT_EQ(stratum_scores(d.view(), n, b.data(), scores), EvaluationStatus::ok);
    std::vector<double> total(n, 0.0);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      const Evaluation want = brute_force(strata_of(d, i, i + 1), b);
      for (int r = 0; r < n; ++r) {
        EXPECT_NEAR(scores[i * n + r], want.score[r], 1e-11) << "stratum " << i << " U" << r;
        total[r] += scores[i * n + r];
      }
    }
    Evaluation e;
    ASSERT_EQ(evaluate_likelihood(d.view(), n, b.data(), e), EvaluationStatus::ok);
    for (int r = 0; r < n; ++r) EXPECT_NEAR(total[r], e.score[r], 1e-11) << "U" << r;
  }
}

TEST(StratumScores, OverflowIsReported) {
  for (const int t : {3, 12}) {  // enumerated, and summed by recursion
    Data d;
    d.n = 1;
    std::vector<std::vector<double>> subjects(t, std::vector<double>{0});
    subjects[1][0] = 800;
    d.add_stratum(1, subjects);
    const double b = 1;
    std::vector<double> scores(1);
    EXPECT_EQ(stratum_scores(d.view(), 1, &b, scores), EvaluationStatus::overflow) << t;
  }
}

}  // namespace
