// The results report of ESTIMATE: model tests, the coefficient table and
// the confidence limits for coefficients and odds ratios.
#pragma once

#include <array>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"

struct BaseFit {
  std::array<double, kMaxTerms> coefficients{};                       // 0-based
  std::array<std::array<double, kMaxTerms>, kMaxTerms> covariance{};  // [i][j], j <= i
  double score_statistic = 0;
  double likelihood_ratio = 0;
};

// labels: the active file's labels, labels[0] is variable 1.
void write_report(Unit& output, const BaseFit& fit, const ModelSpec& model,
                  const VariableLabel* labels, double level);
