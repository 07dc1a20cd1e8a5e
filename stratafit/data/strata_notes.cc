#include "stratafit/data/strata_notes.h"

#include <cmath>
#include <map>

StrataNotes strata_notes(const StrataData& data, bool controls_first) {
  StrataNotes notes;
  // Every stratum is a run that build_strata started on a new value. The
  // values themselves are compared, not the integers the strata table
  // shows: 7.2 then 7.9 are two values, and so are two ids past the 32-bit
  // range. (A NaN never equals itself: each NaN run stands alone.)
  // Strata numbered in increasing order, as most files keep them, repeat
  // no value; one pass shows it.
  bool increasing = true;
  for (int k = 0; k < data.strata && increasing; ++k) {
    increasing = !std::isnan(data.stratum_value[k]) &&
                 (k == 0 || data.stratum_value[k - 1] < data.stratum_value[k]);
  }
  if (!increasing) {
    std::map<double, int> runs;
    for (int k = 0; k < data.strata; ++k) {
      if (!std::isnan(data.stratum_value[k])) ++runs[data.stratum_value[k]];
    }
    for (int k = 0; k < data.strata; ++k) {
      auto found = runs.find(data.stratum_value[k]);
      if (found == runs.end() || found->second < 2) continue;
      notes.repeated.push_back({found->first, found->second});
      runs.erase(found);  // one note for each value
    }
  }
  // The group stored first in each stratum holds the case code under the
  // CASES order.
  notes.looks_controls_first = !controls_first && data.case_code == 0.0 && data.control_code == 1.0;
  return notes;
}
