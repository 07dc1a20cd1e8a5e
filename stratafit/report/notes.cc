#include "stratafit/report/notes.h"

#include <string>

void write_strata_notes(Unit& console, const StrataNotes& notes) {
  if (notes.repeated.empty() && !notes.looks_controls_first) return;
  write_records(console, R"(" ")");
  for (const RepeatedStratum& r : notes.repeated)
    write_records(console, R"(" Note: stratum value ", A, " appears in ", A, " runs of records.")",
                  {std::to_string(r.id), std::to_string(r.runs)});
  if (!notes.repeated.empty())
    write_records(
        console,
        R"(" Each run is a stratum.  Sort the file by stratum if the runs belong together.")");
  if (notes.looks_controls_first)
    write_records(
        console, R"(" Note: the cases are coded 0 and the controls 1.", /, )"
                 R"(" If controls come first in each stratum, type CONTROLS and ESTIMATE again.")");
}
