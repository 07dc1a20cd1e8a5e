#include "stratafit/estimation/lr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stratafit/report/probability.h"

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
  StrataView view() const { return StrataView{12, first.data(), second.data(), 36, x.data()}; }
};

// MODEL CASE = CONSTANT + AGE*SMOKE + ALC(2): two terms.
struct Model {
  ModelSpec model;
  std::vector<VariableLabel> labels{label_form("CASE", 4), label_form("AGE", 3),
                                    label_form("SMOKE", 5), label_form("ALC(2)", 3)};
  Model() {
    model.response_index = 1;
    model.predictor_count = 3;
    model.predictors[1] = 2;
    model.predictors[2] = 3;
    model.predictors[3] = 4;
    model.product[1] = true;
    model.term_count = 2;
    model.record_width = 4;
  }
};

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

double log_likelihood(const Data& d, std::vector<double> b) {
  Evaluation e;
  EXPECT_EQ(evaluate_likelihood(d.view(), 2, b.data(), e), EvaluationStatus::ok);
  return e.log_likelihood;
}

TEST(RunLrTests, OneRowPerTermWithTwiceTheDropInLogLikelihood) {
  const Data d;
  const Model m;
  std::vector<double> b(kMaxTerms, 0.0);
  FitResult base;
  Unit unit;
  const std::string path =
      testing::TempDir() + "lr_rows_" +
      std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".DAT";
  ASSERT_TRUE(open_output_file(unit, path));
  fit_model(d.view(), 2, b.data(), 1e-10, false, true, unit, base);
  ASSERT_EQ(base.status, kFitConverged);
  const std::vector<double> estimate(b.begin(), b.begin() + 2);

  const LrOutcome outcome = run_lr_tests(d.view(), m.model, m.labels.data(), 1e-10, b.data(), unit);
  close_unit(unit);
  EXPECT_EQ(outcome.status, kFitConverged);
  EXPECT_EQ(outcome.term, 0);

  // Each refit climbs back to the maximum: Q is twice the drop caused by
  // setting that coefficient alone to 0.
  const double top = log_likelihood(d, estimate);
  const double q1 = 2 * (top - log_likelihood(d, {0, estimate[1]}));
  const double q2 = 2 * (top - log_likelihood(d, {estimate[0], 0}));
  ASSERT_GT(q1, 0.01);
  ASSERT_GT(q2, 0.01);
  const auto row = [](const std::string& label, double q) {
    return "  " + label + " " + edit_fixed(q, 15, 4) + edit_fixed(chi_square_tail(q, 1), 17, 4);
  };
  const std::vector<std::string> want{
      "",
      " H0:  coeff = 0    lr statistic (1 df)    P-value",
      "       AGE    *",
      row("   SMOKE    ", q1),
      row("     ALC(2) ", q2),
  };
  EXPECT_EQ(read_lines(path), want);
  for (int r = 0; r < 2; ++r) EXPECT_NEAR(b[r], estimate[r], 1e-8) << "the last refit's results";
}

TEST(RunLrTests, StopsAtTheFirstRefitThatFails) {
  const Data d;
  const Model m;
  std::vector<double> b(kMaxTerms, 0.0);
  b[0] = 0.8;
  b[1] = -0.4;
  Unit unit;
  const std::string path =
      testing::TempDir() + "lr_stop_" +
      std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".DAT";
  ASSERT_TRUE(open_output_file(unit, path));
  // A negative tolerance is never met: the first refit hits the limit.
  const LrOutcome outcome = run_lr_tests(d.view(), m.model, m.labels.data(), -1, b.data(), unit);
  close_unit(unit);
  EXPECT_EQ(outcome.status, kFitIterationLimit);
  EXPECT_EQ(outcome.term, 1);
  EXPECT_EQ(read_lines(path),
            (std::vector<std::string>{"", " H0:  coeff = 0    lr statistic (1 df)    P-value"}));
}

}  // namespace
