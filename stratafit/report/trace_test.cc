#include "stratafit/report/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Strata held in vectors, n predictor values per subject.
struct Data {
  int n = 1;
  std::vector<int> first;
  std::vector<int> second;
  std::vector<double> x;

  void pairs(int count, const std::vector<double>& values) {
    for (int i = 0; i < count; ++i) {
      first.push_back(1);
      second.push_back(1);
      x.insert(x.end(), values.begin(), values.end());
    }
  }
  StrataView view() const {
    return StrataView{static_cast<int>(first.size()), first, second, static_cast<int>(x.size()) / n,
                      x};
  }
};

// Six predictors, each differing within its own pairs only.
Data six_predictors() {
  const int counts[6][2] = {{3, 1}, {2, 1}, {1, 2}, {4, 1}, {1, 3}, {5, 2}};
  Data d;
  d.n = 6;
  for (int r = 0; r < 6; ++r) {
    std::vector<double> exposed(12, 0), other(12, 0);
    exposed[r] = 1;
    other[6 + r] = 1;
    d.pairs(counts[r][0], exposed);
    d.pairs(counts[r][1], other);
  }
  return d;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every record ends with CR LF";
  return lines;
}

struct Traced {
  FitResult result;
  std::vector<double> b;
  std::vector<std::string> lines;
};

Traced traced_fit(const Data& d, bool switch_on, double tolerance, std::vector<double> start,
                  StepRule rule) {
  Traced t;
  t.b = start;
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  TraceWriter writer(unit, switch_on);
  fit_model(d.view(), std::span(t.b).first(d.n), tolerance, t.result, rule, &writer);
  t.lines = lines_of(unit.written);
  return t;
}

TEST(TraceWriter, HeaderStepLinesAndCoefficients) {
  const Traced t = traced_fit(six_predictors(), true, 1e-4, std::vector<double>(6, 0.0),
                              StepRule::full_then_halved);
  ASSERT_EQ(t.result.status, FitStatus::converged);
  const auto& lines = t.lines;
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " Convergence criterion = MAX ABS((Bi[K]-Bi[K-1])/Bi[K])");
  EXPECT_EQ(lines[2], " Iterations continue until convergence criterion <= .000100");
  EXPECT_EQ(lines[3], "");
  // Then, per iteration k = 1..K-1: the coefficients in two records (four
  // values, then two with the trailing 5X), and from k = 2 the Step line
  // before them; the converging iteration K adds only its Step line.
  std::size_t i = 4;
  int k = 1;
  std::vector<double> printed;
  for (;; ++k) {
    if (k > 1) {
      ASSERT_LT(i, lines.size());
      char expected[80];
      std::snprintf(expected, sizeof expected, "%15s Step%3d   Convergence criterion =", "", k);
      EXPECT_EQ(lines[i].substr(0, 49), expected);
      EXPECT_EQ(lines[i].size(), 59u);
      ++i;
    }
    if (i == lines.size()) break;
    ASSERT_LT(i + 1, lines.size());
    const std::string& r1 = lines[i];
    const std::string& r2 = lines[i + 1];
    ASSERT_EQ(r1.size(), 76u) << r1;
    ASSERT_EQ(r2.size(), 43u) << r2;
    printed.clear();
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(r1.substr(v * 19, 5), "     ");
      printed.push_back(std::stod(r1.substr(v * 19 + 5, 14)));
    }
    for (int v = 0; v < 2; ++v) printed.push_back(std::stod(r2.substr(v * 19 + 5, 14)));
    EXPECT_EQ(r2.substr(38), "     ");
    i += 2;
  }
  EXPECT_GE(k, 3);
  // The last coefficients printed are those before the final step.
  for (int r = 0; r < 6; ++r) EXPECT_NEAR(printed[r], t.b[r], 1e-3) << r;

  // SWITCH off: the same header and step lines, without the coefficients.
  const Traced plain = traced_fit(six_predictors(), false, 1e-4, std::vector<double>(6, 0.0),
                                  StepRule::full_then_halved);
  std::vector<std::string> steps(lines.begin(), lines.begin() + 4);
  for (const std::string& line : lines) {
    if (line.find(" Step") == 15) steps.push_back(line);
  }
  EXPECT_EQ(plain.lines, steps);
}

TEST(TraceWriter, FailedFullStepsWriteNothingAndHalvedStepsStartAfresh) {
  // 1:1 pairs of x = 10 or 0 from a start of 3: the full step lands where
  // the weights underflow.
  Data d;
  d.pairs(30, {10, 0});
  d.pairs(10, {0, 10});
  const Traced full = traced_fit(d, true, 1e-8, {3}, StepRule::full);
  EXPECT_EQ(full.result.status, FitStatus::overflow);
  EXPECT_TRUE(full.lines.empty()) << "not even the header";

  const Traced halved = traced_fit(d, false, 1e-8, {3}, StepRule::halved);
  ASSERT_EQ(halved.result.status, FitStatus::converged);
  ASSERT_GE(halved.lines.size(), 5u);
  EXPECT_EQ(halved.lines[1], " Convergence criterion = MAX ABS((Bi[K]-Bi[K-1])/Bi[K])");
  EXPECT_EQ(halved.lines[4].substr(0, 23), "                Step  2")
      << "steps are numbered without gaps";

  // Full steps, then halved ones: one header, the halved run's trace.
  const Traced both = traced_fit(d, false, 1e-8, {3}, StepRule::full_then_halved);
  EXPECT_TRUE(both.result.step_halving);
  EXPECT_EQ(both.lines, halved.lines);
}

}  // namespace
