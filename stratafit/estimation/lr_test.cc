#include "stratafit/estimation/lr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Twelve 1:2 strata with two terms per subject.
struct Data {
  std::vector<int> first = std::vector<int>(12, 1);
  std::vector<int> second = std::vector<int>(12, 2);
  std::vector<double> x;
  Data() {
    double v = 0.3;
    for (int t = 0; t < 36; ++t) {
      v = std::fmod(v * 5.7 + 0.11, 1.0);
      x.push_back(v + (t % 3 == 0 ? 0.4 : 0.0));  // the first subject a little higher
      v = std::fmod(v * 5.7 + 0.11, 1.0);
      x.push_back(v);
    }
  }
  StrataView view() const { return StrataView{12, first, second, 36, x}; }
};

struct Rows : LrObserver {
  std::vector<std::pair<int, double>> rows;
  void on_row(int term, double statistic) override { rows.emplace_back(term, statistic); }
};

double log_likelihood(const Data& d, std::vector<double> b) {
  Evaluation e;
  EXPECT_EQ(evaluate_likelihood(d.view(), 2, b.data(), e), EvaluationStatus::ok);
  return e.log_likelihood;
}

TEST(RunLrTests, OneRowPerTermWithTwiceTheDropInLogLikelihood) {
  const Data d;
  std::vector<double> b(kMaxTerms, 0.0);
  FitResult base;
  fit_model(d.view(), std::span(b).first(2), 1e-10, base);
  ASSERT_EQ(base.status, FitStatus::converged);
  const std::vector<double> estimate(b.begin(), b.begin() + 2);

  Rows seen;
  const LrOutcome outcome = run_lr_tests(d.view(), 1e-10, std::span(b).first(2), &seen);
  EXPECT_EQ(outcome.status, FitStatus::converged);
  EXPECT_EQ(outcome.rows, 2);

  // Each refit climbs back to the maximum: Q is twice the drop caused by
  // setting that coefficient alone to 0.
  const double top = log_likelihood(d, estimate);
  const double q1 = 2 * (top - log_likelihood(d, {0, estimate[1]}));
  const double q2 = 2 * (top - log_likelihood(d, {estimate[0], 0}));
  ASSERT_GT(q1, 0.01);
  ASSERT_GT(q2, 0.01);
  EXPECT_NEAR(outcome.statistic[0], q1, 1e-8);
  EXPECT_NEAR(outcome.statistic[1], q2, 1e-8);
  // The observer hears each row as its refit ends, with the same figures.
  EXPECT_EQ(seen.rows, (std::vector<std::pair<int, double>>{{0, outcome.statistic[0]},
                                                            {1, outcome.statistic[1]}}));
  for (int r = 0; r < 2; ++r) EXPECT_NEAR(b[r], estimate[r], 1e-8) << "the last refit's results";
}

TEST(RunLrTests, StopsAtTheFirstRefitThatFails) {
  const Data d;
  std::vector<double> b(kMaxTerms, 0.0);
  b[0] = 0.8;
  b[1] = -0.4;
  Rows seen;
  // A negative tolerance is never met: the first refit hits the limit.
  const LrOutcome outcome = run_lr_tests(d.view(), -1, std::span(b).first(2), &seen);
  EXPECT_EQ(outcome.status, FitStatus::iteration_limit);
  EXPECT_EQ(outcome.rows, 0);
  EXPECT_TRUE(seen.rows.empty());
}

}  // namespace
