/*
 * Checks the term walk, model_fits, find_variable and with_factors on small models built by hand.
 * Fixture holds labels A to D and a six-predictor model of three terms. written() builds a
 * ModelSpec from runs of positions. shown() prints a model as NAME=LEVEL parts joined by "*", each
 * term followed by "/" and its group, so an expansion is checked as one string.
 */
#include "stratafit/data/model_terms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stratafit/data/limits.h"

namespace {

// Variables A, B, C, D; MODEL Y = CONSTANT + A + B*C + D*A*B.
struct Fixture {
  std::vector<VariableLabel> labels{label_form("A", 1), label_form("B", 1), label_form("C", 1),
                                    label_form("D", 1)};
  ModelSpec model;
  Fixture() {
    // Positions 0 1 2 3 0 1 are A B C D A B; the flags join them as A, B*C and D*A*B, the three
    // terms counted.
    model.predictor_count = 6;
    model.term_count = 3;
    model.predictors = {0, 1, 2, 3, 0, 1};
    model.product = {false, true, false, true, true, false};
  }
};

TEST(ModelTerms, PredictorsNamesAndValuesOfEachTerm) {
  const Fixture f;
  // With A=2, B=3, C=5 and D=7, B*C is 15 and D*A*B is 7 * 2 * 3 = 42.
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

// With nv 3, the D at position 3 lies outside the file. With a flag on the last predictor, the
// walk alone would still find three runs, so that case checks the explicit refusal.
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
    // Each case gets a fresh fixture, so one case's change does not carry into the next.
    Fixture f;
    c.change(f.model);
    EXPECT_EQ(model_fits(f.model, c.nv), c.fits);
  }
}

TEST(ModelTerms, FindVariableGivesTheFirstEqualLabelOrNothing) {
  const std::vector<VariableLabel> labels{label_form("Y", 1), label_form("X", 1),
                                          label_form("X", 1)};
  // X stands twice; the first, at 1, is found.
  EXPECT_EQ(find_variable(labels, label_form("X", 1)), 1);
  EXPECT_EQ(find_variable(labels, label_form("Y", 1)), 0);
  EXPECT_EQ(find_variable(labels, label_form("Z", 1)), std::nullopt);
  EXPECT_EQ(find_variable({}, label_form("Y", 1)), std::nullopt);
}

// FACTOR's expansion. Variables A (0), B (1) and X (2); A takes 1, 2, 3
// and B takes 0, 1, 5. A model is written as its terms, each a run of
// positions joined by "*"; the expansion is shown the same way, each
// indicator as NAME=LEVEL and each term followed by its group.
ModelSpec written(const std::vector<std::vector<int>>& terms) {
  ModelSpec m;
  // Response 3 lies past A, B and X, which is why the expansion is checked with nv 4. Group -1
  // ensures that every group shown comes from with_factors.
  m.response = 3;
  for (const std::vector<int>& run : terms) {
    for (std::size_t k = 0; k < run.size(); ++k) {
      m.predictors[m.predictor_count] = run[k];
      m.product[m.predictor_count] = k + 1 < run.size();
      m.group[m.predictor_count] = -1;
      ++m.predictor_count;
    }
    ++m.term_count;
  }
  return m;
}

std::string shown(const ModelSpec& m) {
  const char* const names[] = {"A", "B", "X"};
  std::string text;
  for (int p = 0; p < m.predictor_count; ++p) {
    text += names[m.predictors[p]];
    if (m.level[p]) text.append("=").append(std::to_string(static_cast<int>(*m.level[p])));
    if (m.product[p]) {
      text.append("*");
    } else {
      text.append("/").append(std::to_string(m.group[p])).append(" ");
    }
  }
  // Drops the blank left after the last group.
  if (!text.empty()) text.pop_back();
  return text;
}

// "A factor twice in a term" gives each copy its own index, with the first moving fastest: (2,2),
// (3,2), (2,3), (3,3). A factor absent from the model changes nothing.
TEST(WithFactors, IndicatorsForEveryLevelButTheLowestFirstFactorFastest) {
  const FactorVariable a{0, {1, 2, 3}};
  const FactorVariable b{1, {0, 1, 5}};
  struct Case {
    const char* why;
    std::vector<std::vector<int>> model;
    std::vector<FactorVariable> factors;
    const char* expanded;
  } cases[] = {
      {"no factor", {{0}, {2}}, {}, "A/0 X/1"},
      {"a factor beside a variable", {{0}, {2}}, {a}, "A=2/0 A=3/0 X/1"},
      {"a factor that is not in the model", {{2}}, {a}, "X/0"},
      {"factor times variable", {{0, 2}}, {a}, "A=2*X/0 A=3*X/0"},
      {"variable times factor", {{2, 0}}, {a}, "X*A=2/0 X*A=3/0"},
      {"two factors", {{0, 1}}, {a, b}, "A=2*B=1/0 A=3*B=1/0 A=2*B=5/0 A=3*B=5/0"},
      {"the order of FACTOR does not matter",
       {{0, 1}},
       {b, a},
       "A=2*B=1/0 A=3*B=1/0 A=2*B=5/0 A=3*B=5/0"},
      {"a factor twice in a term", {{0, 0}}, {a}, "A=2*A=2/0 A=3*A=2/0 A=2*A=3/0 A=3*A=3/0"},
      {"the groups follow the terms as written",
       {{2}, {1}, {0, 2}},
       {a, b},
       "X/0 B=1/1 B=5/1 A=2*X/2 A=3*X/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<ModelSpec> expanded =
        with_factors(written(c.model), c.factors, kMaxTerms, kMaxPredictors);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(shown(*expanded), c.expanded);
    EXPECT_EQ(expanded->response, 3);
    // model_fits confirms that the expanded term count matches its runs, with nv 4 covering the
    // response.
    EXPECT_TRUE(model_fits(*expanded, 4));
  }
}

TEST(WithFactors, RefusesWhatPassesTheLimits) {
  FactorVariable wide{0, {}};
  // Levels 0 to 20 are 21 values, so they give 20 indicators above the reference level 0.
  for (int level = 0; level <= 20; ++level) wide.levels.push_back(level);  // 20 indicators
  const FactorVariable single{1, {4}};
  struct Case {
    const char* why;
    std::vector<std::vector<int>> model;
    std::vector<FactorVariable> factors;
    int max_terms;
    bool expanded;
  } cases[] = {
      {"20 indicators in 20 terms", {{0}}, {wide}, 20, true},
      {"20 indicators in 19 terms", {{0}}, {wide}, 19, false},
      {"20 indicators and one more term", {{0}, {2}}, {wide}, 20, false},
      {"one term more than the limit, no factor", {{2}, {2}}, {}, 1, false},
      {"40 predictors from 20 products", {{0, 2}}, {wide}, 20, true},
      {"60 predictors from 20 products of three", {{0, 2, 2}}, {wide}, 20, false},
      {"a factor of one level", {{1}}, {single}, 20, false},
  };
  // Predictors are held to kBannerLimits.predictors, 42. Twenty products of two make 40 and pass.
  // Products of three reach 42 after 14 terms, and the 15th would need 45.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // With max_terms 1, the second written term finds term_count already at 1. A one-level factor
    // fails before any term is written.
    EXPECT_EQ(with_factors(written(c.model), c.factors, c.max_terms, kBannerLimits.predictors)
                  .has_value(),
              c.expanded);
  }
}

}  // namespace
