#include "stratafit/data/model_terms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Variables A, B, C, D; MODEL Y = CONSTANT + A + B*C + D*A*B.
struct Fixture {
  std::vector<VariableLabel> labels{label_form("A", 1), label_form("B", 1), label_form("C", 1),
                                    label_form("D", 1)};
  ModelSpec model;
  Fixture() {
    model.predictor_count = 6;
    model.term_count = 3;
    model.predictors = {0, 1, 2, 3, 0, 1};
    model.product = {false, true, false, true, true, false};
  }
};

TEST(ModelTerms, PredictorsNamesAndValuesOfEachTerm) {
  const Fixture f;
  const std::vector<double> record{2.0, 3.0, 5.0, 7.0};
  struct Case {
    int term, first, last;
    const char* name;
    double value;
  } cases[] = {{0, 0, 0, "A", 2.0}, {1, 1, 2, "B*C", 15.0}, {2, 3, 5, "D*A*B", 42.0}};
  ASSERT_EQ(model_terms(f.model).size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Term run = model_term(f.model, c.term);
    EXPECT_EQ(run.first, c.first);
    EXPECT_EQ(run.last, c.last);
    EXPECT_EQ(term_name(f.model, f.labels, c.term), c.name);
    EXPECT_EQ(term_value(f.model, run, record), c.value);
  }
}

TEST(ModelTerms, ModelFitsOnlyWhenTermsAndPositionsAgree) {
  struct Case {
    const char* why;
    void (*change)(ModelSpec&);
    int nv;
    bool fits;
  } cases[] = {
      {"as written", [](ModelSpec&) {}, 4, true},
      {"a predictor beyond the variables", [](ModelSpec&) {}, 3, false},
      {"a negative response", [](ModelSpec& m) { m.response = -1; }, 4, false},
      {"a product flag on the last predictor", [](ModelSpec& m) { m.product[5] = true; }, 4, false},
      {"more terms than runs", [](ModelSpec& m) { m.term_count = 4; }, 4, false},
      {"fewer terms than runs", [](ModelSpec& m) { m.term_count = 2; }, 4, false},
      {"a negative predictor count", [](ModelSpec& m) { m.predictor_count = -1; }, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Fixture f;
    c.change(f.model);
    EXPECT_EQ(model_fits(f.model, c.nv), c.fits);
  }
}

TEST(ModelTerms, FindVariableGivesTheFirstEqualLabelOrNothing) {
  const std::vector<VariableLabel> labels{label_form("Y", 1), label_form("X", 1),
                                          label_form("X", 1)};
  EXPECT_EQ(find_variable(labels, label_form("X", 1)), 1);
  EXPECT_EQ(find_variable(labels, label_form("Y", 1)), 0);
  EXPECT_EQ(find_variable(labels, label_form("Z", 1)), std::nullopt);
  EXPECT_EQ(find_variable({}, label_form("Y", 1)), std::nullopt);
}

}  // namespace
