/*
 * Writes console notes about the strata: nothing at all when there is nothing to note, otherwise a
 * blank record, a line for each stratum value found in several runs with its run count, one sort
 * hint after those lines, and the note on cases coded 0.
 */
#include "stratafit/report/notes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// The shortest text that reads back as the value, without an exponent
// below 1E15: 12, 7.2, 3000000000; 1e+20 beyond.
std::string value_text(double value) {
  std::array<char, 400> text{};
  const double v = value + 0.0;  // -0 is shown as 0
  const auto [end, error] =
      std::abs(v) < 1e15
          ? std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed)
          : std::to_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc{}) return "?";
  return {text.data(), end};
}

}  // namespace

void write_strata_notes(Unit& console, const StrataNotes& notes) {
  if (notes.repeated.empty() && !notes.looks_controls_first) return;
  write_records(console, R"(" ")");
  for (const RepeatedStratum& r : notes.repeated)
    write_records(console, R"(" Note: stratum value ", A, " appears in ", A, " runs of records.")",
                  {value_text(r.value), std::to_string(r.runs)});
  if (!notes.repeated.empty())
    write_records(
        console,
        R"(" Each run is a stratum.  Sort the file by stratum if the runs belong together.")");
  if (notes.looks_controls_first)
    write_records(
        console, R"(" Note: the cases are coded 0 and the controls 1.", /, )"
                 R"(" If controls come first in each stratum, type CONTROLS and ESTIMATE again.")");
}
