// Between the data set and the fit: the strata arranged as the fit reads
// them, and a converged fit turned into the base fit that the report shows
// and LR starts from.
#pragma once

#include <array>
#include <vector>

#include "stratafit/data/model_terms.h"
#include "stratafit/data/strata.h"
#include "stratafit/estimation/fit.h"

// The strata as the fit reads them: the group stored first in each stratum
// is the first group (cases, or controls when they come first). The view
// points into this record and into the StrataData, so neither may move
// while it is in use.
struct FitData {
  FitData() = default;
  FitData(const FitData&) = delete;
  FitData& operator=(const FitData&) = delete;

  std::vector<int> first;
  std::vector<int> second;
  StrataView view;
};

// Strata of more than 10 subjects are taken only when the data set was
// built with the limits lifted. False when the memory for the group sizes
// cannot be had.
[[nodiscard]] bool arrange_groups(const StrataData& data, bool controls_first, FitData& fit);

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
