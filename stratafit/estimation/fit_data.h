// The strata of a data set arranged as the fit reads them: ESTIMATE, LR
// and EXACT all start from here.
#pragma once

#include <array>

#include "stratafit/data/strata.h"
#include "stratafit/estimation/likelihood.h"

// The strata as the fit reads them: the group stored first in each stratum
// is the first group (cases, or controls when they come first). The view
// points into this record and into the StrataData, so neither may move
// while it is in use.
struct FitData {
  FitData() = default;
  FitData(const FitData&) = delete;
  FitData& operator=(const FitData&) = delete;

  std::array<int, kMaxStrata> first{};
  std::array<int, kMaxStrata> second{};
  StrataView view;
};

void arrange_groups(const StrataData& data, bool controls_first, FitData& fit);
