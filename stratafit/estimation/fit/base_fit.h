// A converged fit turned into the base fit that the report shows and LR
// starts from.
#pragma once

#include <array>
#include <vector>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/fit.h"

struct BaseFit {
  std::array<double, kMaxTerms> coefficients{};
  std::array<std::array<double, kMaxTerms>, kMaxTerms> covariance{};  // [i][j], j <= i
  double score_statistic = 0;
  double likelihood_ratio = 0;
  // The model's rank on the data (model_rank), the degrees of freedom of
  // the model tests; below 0 when not known, when every term counts.
  int rank = -1;
};

// The coefficients with the signs of a cases-first analysis, the
// covariance as a lower triangle unpacked from the packed one (row i holds
// columns 0..i).
BaseFit base_fit_of(const FitResult& result, int term_count, bool controls_first);
