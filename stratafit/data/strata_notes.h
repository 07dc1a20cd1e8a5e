// Notes on strata that are probably not what the user meant, found once
// build_strata has laid the subjects out: a stratum value that comes back
// after other values (each run of records is a stratum of its own), and
// codes that look as if controls came first while cases are taken first.
// The notes change no result; the session writes them on the console.
#pragma once

#include <vector>

#include "stratafit/data/strata.h"

struct RepeatedStratum {
  double value = 0;  // the stratum value in the file
  int runs = 0;      // the runs of records that hold it: each is a stratum
};

struct StrataNotes {
  // In the order the strata are stored, each value once.
  std::vector<RepeatedStratum> repeated;
  // Cases taken first, and the first group of each stratum holds the
  // response 0 and the other 1: the usual coding when controls come first.
  bool looks_controls_first = false;
};

StrataNotes strata_notes(const StrataData& data, bool controls_first);
