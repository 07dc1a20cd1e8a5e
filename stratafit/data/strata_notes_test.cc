/*
 * Checks strata_notes against small StrataData tables built in memory, with no file read.
 * strata_of fills stratum_value and stratum_id the way the strata table shows them. The first
 * table covers sorted, unsorted, NaN, fractional and out-of-range stratum values, each expecting
 * (value, runs) pairs in stored order. The second table varies the case code, the control code and
 * the controls_first flag to show when looks_controls_first is set.
 */
#include "stratafit/data/strata_notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// Strata of the given values; the ids are what the strata table shows.
StrataData strata_of(std::initializer_list<double> values, double case_code = 1.0,
                     double control_code = 0.0) {
  StrataData data;
  data.case_code = case_code;
  data.control_code = control_code;
  for (double value : values) {
    // data.strata is the next free slot, and the line below advances it once per value, so slot k
    // holds the k-th value given.
    data.stratum_value[data.strata] = value;
    // The id mimics the display: values at or above 2147483647 show as that maximum, and others
    // are truncated toward zero. So 7.2 and 7.9 both show 7, and 3e9 and 4e9 both show the
    // maximum, while strata_notes still sees two values.
    data.stratum_id[data.strata++] =
        value >= 2147483647.0 ? 2147483647 : static_cast<int>(std::trunc(value));
  }
  return data;
}

TEST(StrataNotes, StratumValuesThatComeBack) {
  struct Case {
    const char* why;
    StrataData data;
    std::vector<std::pair<double, int>> repeated;  // value, runs
  } cases[] = {
      {"sorted", strata_of({1, 2, 3, 7}), {}},
      {"unsorted but each value once", strata_of({3, 1, 2}), {}},
      {"one value back once", strata_of({1, 2, 1}), {{1, 2}}},
      {"increasing until the last comes back", strata_of({1, 2, 3, 4, 2}), {{2, 2}}},
      {"NaN runs stand alone", strata_of({1, std::nan(""), 3, std::nan("")}), {}},
      {"two values, in the order stored", strata_of({5, 2, 5, 2, 5}), {{5, 3}, {2, 2}}},
      {"adjacent values that print alike are two values", strata_of({7.2, 7.9}), {}},
      {"one fraction back", strata_of({7.2, 7.9, 7.2}), {{7.2, 2}}},
      {"values past the 32-bit range print alike but differ", strata_of({3e9, 4e9, 5e9}), {}},
      {"negative and large values back", strata_of({-4, 3e9, -4, 3e9}), {{-4, 2}, {3e9, 2}}},
      {"no strata", strata_of({}), {}},
  };
  for (const Case& c : cases) {
    // controls_first is false and strata_of's default codes are 1 and 0, so only the repeated list
    // is under test here.
    const StrataNotes notes = strata_notes(c.data, false);
    std::vector<std::pair<double, int>> got;
    for (const RepeatedStratum& r : notes.repeated) got.emplace_back(r.value, r.runs);
    EXPECT_EQ(got, c.repeated) << c.why;
  }
}

TEST(StrataNotes, CodesThatLookControlsFirst) {
  struct Case {
    double case_code;
    double control_code;
    bool controls_first;
    bool note;
  } cases[] = {
      {1, 0, false, false},                        // cases coded 1, stored first: as meant
      {0, 1, false, true},                         // the first group holds 0: controls first?
      {0, 1, true, false},                         // CONTROLS given: the user said so
      {1, 0, true, false},  {2, 1, false, false},  // other codes say nothing
      {0, 2, false, false},
  };
  for (const Case& c : cases) {
    const StrataNotes notes =
        strata_notes(strata_of({1, 2}, c.case_code, c.control_code), c.controls_first);
    EXPECT_EQ(notes.looks_controls_first, c.note)
        << c.case_code << " " << c.control_code << " " << c.controls_first;
    EXPECT_TRUE(notes.repeated.empty());
  }
}

}  // namespace
