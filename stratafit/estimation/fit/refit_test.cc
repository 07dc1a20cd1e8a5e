#include "stratafit/estimation/fit/refit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Fifteen 1:2 strata with three terms per subject: A, B close to A, and C
// constant within every stratum (aliased).
struct Data {
  std::vector<int> first = std::vector<int>(15, 1);
  std::vector<int> second = std::vector<int>(15, 2);
  std::vector<double> x;
  Data() {
    double v = 0.3;
    for (int t = 0; t < 45; ++t) {
      v = std::fmod(v * 5.7 + 0.11, 1.0);
      const double a = v + (t % 3 == 0 ? 0.5 : 0.0);
      v = std::fmod(v * 5.7 + 0.11, 1.0);
      x.push_back(a);
      x.push_back(a + 0.6 * v);
      const int stratum = t / 3;  // constant within the stratum: aliased
      x.push_back(stratum);
    }
  }
  StrataView view() const { return StrataView{15, first, second, 45, x}; }
};

// The maximum of the log likelihood with the listed terms free and the
// others at 0, by Newton's method on the free terms.
double best_log_likelihood(const Data& d, const std::vector<int>& free) {
  std::vector<double> b(3, 0.0);
  Evaluation e;
  for (int step = 0; step < 60; ++step) {
    EXPECT_EQ(evaluate_likelihood(d.view(), 3, b.data(), e), EvaluationStatus::ok);
    if (free.size() == 1) {
      const int r = free[0];
      b[r] += e.score[r] / e.information[r * (r + 3) / 2];
    } else if (free.size() == 2) {
      const int r = free[0];
      const int q = free[1];
      const double irr = e.information[r * (r + 3) / 2];
      const double iqq = e.information[q * (q + 3) / 2];
      const double irq = e.information[q * (q + 1) / 2 + r];
      const double det = irr * iqq - irq * irq;
      b[r] += (iqq * e.score[r] - irq * e.score[q]) / det;
      b[q] += (irr * e.score[q] - irq * e.score[r]) / det;
    }
  }
  EXPECT_EQ(evaluate_likelihood(d.view(), 3, b.data(), e), EvaluationStatus::ok);
  return e.log_likelihood;
}

struct Full {
  std::vector<double> b = std::vector<double>(kMaxTerms, 0.0);
  int rank = 0;
  explicit Full(const Data& d) {
    FitResult fit;
    fit_model(d.view(), std::span<double>(b).first(3), 1e-10, fit);
    EXPECT_EQ(fit.status, FitStatus::converged);
    rank = model_rank(d.view(), 3);
  }
};

std::array<bool, kMaxTerms> dropping(std::initializer_list<int> terms) {
  std::array<bool, kMaxTerms> dropped{};
  for (const int t : terms) dropped[t] = true;
  return dropped;
}

TEST(RefitWithout, TwiceTheFallToTheBestFitWithoutTheTerms) {
  const Data d;
  const Full full(d);
  ASSERT_EQ(full.rank, 2) << "C is aliased";
  const double top = best_log_likelihood(d, {0, 1});
  const std::span<const double> estimates(full.b.data(), 3);
  struct Case {
    std::array<bool, kMaxTerms> dropped;
    std::vector<int> free;
    int df;
  };
  const Case cases[] = {
      {dropping({0}), {1}, 1},
      {dropping({1}), {0}, 1},
      {dropping({0, 1}), {}, 2},
      {dropping({0, 2}), {1}, 1},
  };
  for (const Case& c : cases) {
    const RefitOutcome outcome = refit_without(d.view(), 3, estimates, full.rank, c.dropped, 1e-10);
    ASSERT_EQ(outcome.status, FitStatus::converged);
    EXPECT_EQ(outcome.df, c.df);
    EXPECT_NEAR(outcome.statistic, 2 * (top - best_log_likelihood(d, c.free)), 1e-8);
    EXPECT_GT(outcome.statistic, 0.01);
  }
}

TEST(RefitWithout, AnAliasedTermTakesNoDegreeOfFreedom) {
  const Data d;
  const Full full(d);
  const RefitOutcome outcome = refit_without(d.view(), 3, std::span<const double>(full.b.data(), 3),
                                             full.rank, dropping({2}), 1e-10);
  ASSERT_EQ(outcome.status, FitStatus::converged);
  EXPECT_EQ(outcome.df, 0);
  EXPECT_NEAR(outcome.statistic, 0, 1e-9);
}

TEST(RefitWithout, AFailedRefitGivesItsStatus) {
  const Data d;
  const Full full(d);
  // A negative tolerance is never met.
  const RefitOutcome outcome = refit_without(d.view(), 3, std::span<const double>(full.b.data(), 3),
                                             full.rank, dropping({0}), -1);
  EXPECT_EQ(outcome.status, FitStatus::iteration_limit);
}

// Forty pairs of a calendar year and smoking (the design of the shifted fit
// tests): at the estimates the year's weights pass the range as the data
// stand, yet the refits, and so the statistics, are those of the year less
// 1900 or plus 1E6. R's drop1() on clogit gives 8.766307 and 9.799722.
TEST(RefitWithout, ACalendarYearIsRefittedWhereverItLies) {
  std::vector<double> rows;  // case YEAR, SMK, then control YEAR, SMK
  for (int i = 1; i <= 40; ++i) {
    rows.insert(rows.end(), {1943.0 + (i * 7) % 13, i % 3 != 0 ? 1.0 : 0.0, 1940.0 + (i * 5) % 13,
                             i % 4 == 0 ? 1.0 : 0.0});
  }
  const std::vector<int> ones(40, 1);
  const double want[] = {8.766307, 9.799722};
  for (const double shift : {-1900.0, 0.0, 1e6}) {
    SCOPED_TRACE(shift);
    std::vector<double> x = rows;
    for (std::size_t t = 0; t < x.size(); t += 2) x[t] += shift;
    const StrataView view{40, ones, ones, 80, x};
    std::vector<double> b(2, 0.0);
    FitResult fit;
    fit_model(view, b, 1e-10, fit);
    ASSERT_EQ(fit.status, FitStatus::converged);
    for (int term = 0; term < 2; ++term) {
      const RefitOutcome outcome = refit_without(view, 2, b, 2, dropping({term}), 1e-10);
      ASSERT_EQ(outcome.status, FitStatus::converged) << "term " << term;
      EXPECT_NEAR(outcome.statistic, want[term], 2e-6) << "term " << term;
    }
  }
}

TEST(ModelRank, CountsTermsLessAliasedOnes) {
  // Two 1:1 strata; columns: X, 2X (a combination), K constant within strata.
  const int first[] = {1, 1};
  const int second[] = {1, 1};
  const double x[] = {1, 2, 5, 0, 0, 5, 3, 6, 7, 1, 2, 7};
  const StrataView view{2, first, second, 4, std::span<const double>(x)};
  EXPECT_EQ(model_rank(view, 3), 1);
  EXPECT_EQ(model_rank(view, 1), 1);
  EXPECT_EQ(model_rank(view, 0), 0);
}

// The refit reads the strata as the full fit does: strata beyond the
// enumeration's size, summed by recursion when the limits are lifted, and
// each stratum's weight, which counts as that many copies of the stratum.
TEST(RefitWithout, KeepsLargeStrataAndTheirWeights) {
  // Three strata of 12 subjects (3 in the first group), two terms.
  std::vector<double> rows;
  double v = 0.4;
  for (int t = 0; t < 36; ++t) {
    v = std::fmod(v * 5.7 + 0.11, 1.0);
    const double a = v + (t % 12 < 3 ? 0.4 : 0.0);
    v = std::fmod(v * 5.7 + 0.11, 1.0);
    rows.insert(rows.end(), {a, v - (t % 12 < 3 ? 0.2 : 0.0)});
  }
  const std::vector<int> first{3, 3, 3};
  const std::vector<int> second{9, 9, 9};
  const std::vector<double> weights{2, 1, 3};
  StrataView weighted{3, first, second, 36, rows};
  weighted.stratum_subjects = kUnlimited;
  weighted.weights = weights;
  // The same study with each stratum written out as often as its weight.
  std::vector<double> copies;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < weights[i]; ++k) {
      copies.insert(copies.end(), rows.begin() + i * 24, rows.begin() + (i + 1) * 24);
    }
  }
  const std::vector<int> first6(6, 3);
  const std::vector<int> second6(6, 9);
  StrataView repeated{6, first6, second6, 72, copies};
  repeated.stratum_subjects = kUnlimited;

  std::vector<double> b(2, 0.0);
  FitResult fit;
  fit_model(weighted, b, 1e-10, fit);
  ASSERT_EQ(fit.status, FitStatus::converged);
  for (int term = 0; term < 2; ++term) {
    const RefitOutcome got = refit_without(weighted, 2, b, 2, dropping({term}), 1e-10);
    const RefitOutcome want = refit_without(repeated, 2, b, 2, dropping({term}), 1e-10);
    ASSERT_EQ(got.status, FitStatus::converged) << "term " << term;
    ASSERT_EQ(want.status, FitStatus::converged) << "term " << term;
    EXPECT_NEAR(got.statistic, want.statistic, 1e-9) << "term " << term;
    EXPECT_GT(got.statistic, 0.01) << "term " << term;
    EXPECT_EQ(got.df, 1);
  }
}

}  // namespace
