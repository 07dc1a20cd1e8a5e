#include "stratafit/report/terms.h"

#include <gtest/gtest.h>

#include <string>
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

// Figures keep Fw.d's bytes while they leave a blank before them; beyond
// that they give up decimals, then show the power of ten they pass.
TEST(Terms, FittedFixedKeepsABlankOrNamesThePowerOfTen) {
  struct Case {
    double value;
    int w, d, fewest;
    bool joined;
    std::string want;
  };
  const std::vector<Case> cases{
      {0.5, 10, 4, 2, true, "     .5000"},
      {9999.9999, 10, 4, 2, true, " 9999.9999"},
      {37550.2162, 10, 4, 2, true, " 37550.216"},
      {123456.7, 10, 4, 2, true, "      >1E5"},
      {-999.5, 10, 4, 2, true, " -999.5000"},
      {-1234.5678, 10, 4, 2, true, " -1234.568"},
      {-1234.5678, 10, 4, 2, false, "-1234.5678"},
      {-12345.678, 10, 4, 2, false, "-12345.678"},
      {-12345.678, 10, 4, 2, true, " -12345.68"},
      {-99999.99, 10, 4, 2, true, " -99999.99"},
      {-123456.7, 10, 4, 2, true, "     <-1E5"},
      {-123456.7, 11, 4, 2, false, "-123456.700"},
      {-12345678.0, 11, 4, 2, false, "      <-1E7"},
      {1234567.0, 11, 4, 2, false, "       >1E6"},
      {78007737.363, 13, 4, 0, true, " 78007737.363"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(fitted_fixed(c.value, c.w, c.d, c.fewest, c.joined), c.want);
  }
}

// The lower limit runs into a label only when the label fills its columns.
TEST(Terms, LimitsAfterALabel) {
  for (const auto& [last, want] : {std::pair{' ', "-1234.5678"}, std::pair{'L', " -1234.568"}}) {
    FieldValues values(12, FieldValue(' '));
    values.back() = FieldValue(last);
    append_limits(values, -1234.5678, -0.5, 20000);
    ASSERT_EQ(values.size(), 15U);
    EXPECT_EQ(values[12].text, want);
    EXPECT_EQ(values[13].text, "    -.5000");
    EXPECT_EQ(values[14].text, " 20000.000");
  }
}

}  // namespace
