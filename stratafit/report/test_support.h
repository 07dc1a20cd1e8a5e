// Helpers for the report tests: the model of the LR and TEST tables'
// cases, with its labels.
#pragma once

#include <vector>

#include "common/label.h"
#include "stratafit/data/model_terms.h"

namespace report_test {

// MODEL CASE = CONSTANT + AGE*SMOKE + ALC(2): two terms.
struct Model {
  ModelSpec model;
  std::vector<VariableLabel> labels{label_form("CASE", 4), label_form("AGE", 3),
                                    label_form("SMOKE", 5), label_form("ALC(2)", 3)};
  // With ALC(2) a factor of levels 1, 2 and 3: terms 1 and 2 are its
  // indicators, the second term of the MODEL command.
  static Model with_factor() {
    Model m;
    m.model.predictor_count = 4;
    m.model.predictors[3] = 3;
    m.model.level[2] = 2;
    m.model.level[3] = 3;
    m.model.group = {0, 0, 1, 1};
    m.model.term_count = 3;
    return m;
  }
  Model() {
    model.response = 0;
    model.predictor_count = 3;
    model.predictors[0] = 1;
    model.predictors[1] = 2;
    model.predictors[2] = 3;
    model.product[0] = true;
    model.group[2] = 1;
    model.term_count = 2;
  }
};

}  // namespace report_test
