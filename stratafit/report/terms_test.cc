#include "stratafit/report/terms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Variables A, B, C, D; MODEL Y = CONSTANT + A + B*C + D*A*B.
struct Fixture {
  std::vector<VariableLabel> labels;
  ModelSpec model;
  Fixture() {
    for (const char* name : {"           A", "           B", "           C", "           D"}) {
      VariableLabel label{};
      std::copy(name, name + 12, label.begin());
      labels.push_back(label);
    }
    const int predictors[] = {1, 2, 3, 4, 1, 2};
    const bool product[] = {false, true, false, true, true, false};
    model.predictor_count = 6;
    model.term_count = 3;
    for (int p = 0; p < 6; ++p) {
      model.predictors[p] = predictors[p];
      model.product[p] = product[p];
    }
  }
};

TEST(Terms, PredictorsAndNamesOfEachTerm) {
  const Fixture f;
  struct Case {
    int term, first, last;
    const char* name;
  } cases[] = {{0, 0, 0, "A"}, {1, 1, 2, "B*C"}, {2, 3, 5, "D*A*B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TermPredictors run = term_predictors(f.model, c.term);
    EXPECT_EQ(run.first, c.first);
    EXPECT_EQ(run.last, c.last);
    EXPECT_EQ(term_name(f.model, f.labels.data(), c.term), c.name);
  }
}

TEST(Terms, FactorLinesThenTheLastLabel) {
  const Fixture f;
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  const FieldValues last =
      write_factor_lines(unit, R"(2X, 12A1, "*")", f.model, f.labels.data(), 2);
  EXPECT_EQ(unit.written, "             D*\r\n             A*\r\n");
  EXPECT_EQ(last.size(), 12u);
}

}  // namespace
