#include "stratafit/estimation/fit/lr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "stratafit/estimation/core/test_support.h"

namespace {

using Data = estimation_test::TwelveTriplets;

struct Rows : LrObserver {
  std::vector<std::pair<int, double>> rows;
  std::vector<std::pair<int, FitStatus>> failed;
  void on_row(int term, double statistic) override { rows.emplace_back(term, statistic); }
  void on_failed_row(int term, FitStatus status) override { failed.emplace_back(term, status); }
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
  ASSERT_EQ(seen.rows.size(), 2u);

  // Each refit climbs back to the maximum: Q is twice the drop caused by
  // setting that coefficient alone to 0.
  const double top = log_likelihood(d, estimate);
  const double q1 = 2 * (top - log_likelihood(d, {0, estimate[1]}));
  const double q2 = 2 * (top - log_likelihood(d, {estimate[0], 0}));
  ASSERT_GT(q1, 0.01);
  ASSERT_GT(q2, 0.01);
  // The observer hears each term's row as its refit ends.
  EXPECT_EQ(seen.rows[0].first, 0);
  EXPECT_NEAR(seen.rows[0].second, q1, 1e-8);
  EXPECT_EQ(seen.rows[1].first, 1);
  EXPECT_NEAR(seen.rows[1].second, q2, 1e-8);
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
  EXPECT_TRUE(seen.rows.empty());
  EXPECT_TRUE(seen.failed.empty());
}

// With separated data LR goes on past a failed refit: every term gets a
// row, and a failed refit leaves the coefficients as it found them.
TEST(RunLrTests, GoesOnPastFailedRefitsWhenAsked) {
  const Data d;
  std::vector<double> b(kMaxTerms, 0.0);
  b[0] = 0.8;
  b[1] = -0.4;
  Rows seen;
  const LrOutcome outcome = run_lr_tests(d.view(), -1, std::span(b).first(2), &seen, true);
  EXPECT_EQ(outcome.status, FitStatus::iteration_limit);
  EXPECT_EQ(seen.failed, (std::vector<std::pair<int, FitStatus>>{{0, FitStatus::iteration_limit},
                                                                 {1, FitStatus::iteration_limit}}));
  // A failed refit leaves the coefficients as they were before it.
  EXPECT_EQ(b[0], 0.8);
  EXPECT_EQ(b[1], -0.4);

  // Refits that finish give their rows as without go_on.
  std::vector<double> fitted(kMaxTerms, 0.0);
  FitResult base;
  fit_model(d.view(), std::span(fitted).first(2), 1e-10, base);
  Rows plain;
  Rows going_on;
  std::vector<double> again = fitted;
  const LrOutcome one = run_lr_tests(d.view(), 1e-10, std::span(fitted).first(2), &plain);
  const LrOutcome two = run_lr_tests(d.view(), 1e-10, std::span(again).first(2), &going_on, true);
  EXPECT_EQ(one.status, two.status);
  EXPECT_EQ(plain.rows, going_on.rows);
  EXPECT_TRUE(going_on.failed.empty());
}

}  // namespace
