#include "stratafit/data/strata_notes.h"

#include <map>

StrataNotes strata_notes(const StrataData& data, bool controls_first) {
  StrataNotes notes;
  // Every stratum is a run that build_strata started on a new value.
  std::map<int, int> runs;
  for (int k = 0; k < data.strata; ++k) ++runs[data.stratum_id[k]];
  for (int k = 0; k < data.strata; ++k) {
    auto found = runs.find(data.stratum_id[k]);
    if (found == runs.end() || found->second < 2) continue;
    notes.repeated.push_back({found->first, found->second});
    runs.erase(found);  // one note for each value
  }
  // The group stored first in each stratum holds the case code under the
  // CASES order.
  notes.looks_controls_first = !controls_first && data.case_code == 0.0 && data.control_code == 1.0;
  return notes;
}
