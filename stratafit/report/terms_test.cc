#include "stratafit/report/terms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Terms, FactorLinesThenTheLastLabel) {
  // Variables A, B, C, D; MODEL Y = CONSTANT + A + B*C + D*A*B.
  const std::vector<VariableLabel> labels{label_form("A", 1), label_form("B", 1),
                                          label_form("C", 1), label_form("D", 1)};
  ModelSpec model;
  model.predictor_count = 6;
  model.term_count = 3;
  model.predictors = {0, 1, 2, 3, 0, 1};
  model.product = {false, true, false, true, true, false};
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  const FieldValues last = write_factor_lines(unit, R"(2X, 12A1, "*")", model, labels, 2);
  EXPECT_EQ(unit.written, "         D    *\r\n         A    *\r\n");
  EXPECT_EQ(last.size(), 12u);
}

}  // namespace
