// The strata of a data set arranged as the fit reads them: ESTIMATE, LR,
// TEST, EXACT and FIRTH all start from here.
#pragma once

#include <vector>

#include "stratafit/data/strata.h"
#include "stratafit/estimation/core/likelihood.h"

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
