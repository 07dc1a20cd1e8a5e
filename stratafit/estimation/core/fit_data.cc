/*
 * Records each stratum's group sizes in the order the fit reads them and points a StrataView at
 * those sizes, at the data set's rows from row_base on and, when present, at its stratum weights.
 * The view copies no rows, so the StrataData and the FitData must stay in place while it is used.
 */
#include "stratafit/estimation/core/fit_data.h"

#include <algorithm>
#include <new>
#include <span>

bool arrange_groups(const StrataData& data, bool controls_first, FitData& fit) {
  // Only as many strata as case_count holds are taken.
  const int strata = std::min<int>(data.strata, static_cast<int>(data.case_count.size()));
  try {
    fit.first.assign(static_cast<std::size_t>(strata), 0);
    fit.second.assign(static_cast<std::size_t>(strata), 0);
  } catch (const std::bad_alloc&) {
    fit.view = StrataView{};
    return false;
  }
  for (int i = 0; i < strata; ++i) {
    const int cases = data.case_count[i];
    const int controls = data.control_count[i];
    fit.first[i] = controls_first ? controls : cases;
    fit.second[i] = controls_first ? cases : controls;
  }
  fit.view.strata = strata;
  fit.view.first = std::span<const int>(fit.first).first(static_cast<std::size_t>(strata));
  fit.view.second = std::span<const int>(fit.second).first(static_cast<std::size_t>(strata));
  fit.view.subjects = data.subjects;
  fit.view.x =
      std::span<const double>(data.values).subspan(static_cast<std::size_t>(data.row_base));
  fit.view.stratum_subjects = data.limits.stratum_subjects;
  // WEIGHT: each stratum counts as many times as its weight says.
  if (!data.weight.empty()) {
    fit.view.weights = std::span<const double>(data.weight).first(static_cast<std::size_t>(strata));
  }
  return true;
}
