#include "stratafit/report/lr_table.h"

#include <gtest/gtest.h>

#include <cmath>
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
  StrataView view() const { return StrataView{12, first, second, 36, x}; }
};

// MODEL CASE = CONSTANT + AGE*SMOKE + ALC(2): two terms.
struct Model {
  ModelSpec model;
  std::vector<VariableLabel> labels{label_form("CASE", 4), label_form("AGE", 3),
                                    label_form("SMOKE", 5), label_form("ALC(2)", 3)};
  Model() {
    model.response = 0;
    model.predictor_count = 3;
    model.predictors[0] = 1;
    model.predictors[1] = 2;
    model.predictors[2] = 3;
    model.product[0] = true;
    model.term_count = 2;
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every record ends with CR LF";
  return lines;
}

std::string row(const std::string& label, double q) {
  return "  " + label + " " + edit_fixed(q, 15, 4) + edit_fixed(chi_square_tail(q, 1), 17, 4);
}

TEST(LrTable, HeadingThenARowAsEachRefitConverges) {
  const Data d;
  const Model m;
  std::vector<double> b(kMaxTerms, 0.0);
  FitResult base;
  fit_model(d.view(), std::span(b).first(2), 1e-10, base);
  ASSERT_EQ(base.status, FitStatus::converged);

  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  write_lr_heading(unit);
  LrTableWriter rows(unit, m.model, m.labels);
  const LrOutcome outcome = run_lr_tests(d.view(), 1e-10, std::span(b).first(2), &rows);
  ASSERT_EQ(outcome.status, FitStatus::converged);
  const std::vector<std::string> want{
      "",
      " H0:  coeff = 0    lr statistic (1 df)    P-value",
      "       AGE    *",
      row("   SMOKE    ", outcome.statistic[0]),
      row("     ALC(2) ", outcome.statistic[1]),
  };
  EXPECT_EQ(lines_of(unit.written), want);
}

TEST(LrTable, EachRowFindsItsTermsPredictors) {
  // MODEL CASE = CONSTANT + ALC(2) + AGE*SMOKE*ALC(2) + SMOKE: the second
  // term's row alone, as when it is the only one written.
  const Model m;
  ModelSpec model = m.model;
  model.predictor_count = 5;
  model.predictors = {};
  model.product = {};
  const int variables[] = {3, 1, 2, 3, 2};
  for (int p = 0; p < 5; ++p) model.predictors[p] = variables[p];
  model.product[1] = model.product[2] = true;
  model.term_count = 3;
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  LrTableWriter rows(unit, model, m.labels);
  rows.on_row(1, 2.5);
  rows.on_row(2, 0.25);
  EXPECT_EQ(lines_of(unit.written),
            (std::vector<std::string>{"       AGE    *", "     SMOKE    *",
                                      row("     ALC(2) ", 2.5), row("   SMOKE    ", 0.25)}));
}

}  // namespace
