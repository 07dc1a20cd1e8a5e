/*
 * Checks that arrange_groups swaps each stratum's two group sizes when controls come first, and
 * that the view's rows start row_base values into the data set.
 */
#include "stratafit/estimation/core/fit_data.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ArrangeGroups, TheGroupStoredFirstIsTheFirstGroup) {
  auto data = std::make_unique<StrataData>();
  data->strata = 3;
  const int cases[] = {1, 2, 0};
  const int controls[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) {
    data->case_count[i] = cases[i];
    data->control_count[i] = controls[i];
  }
  data->subjects = 9;
  data->row_base = 4;
  // Both orders run on the same data, so first and second must come out as mirror images of each
  // other.
  for (bool controls_first : {false, true}) {
    SCOPED_TRACE(controls_first);
    FitData fit;
    EXPECT_TRUE(arrange_groups(*data, controls_first, fit));
    EXPECT_EQ(fit.view.strata, 3);
    EXPECT_EQ(fit.view.subjects, 9);
    EXPECT_EQ(fit.view.x.data(), data->values.data() + 4) << "the rows follow the record";
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fit.view.first[i], controls_first ? controls[i] : cases[i]) << i;
      EXPECT_EQ(fit.view.second[i], controls_first ? cases[i] : controls[i]) << i;
    }
  }
}

}  // namespace
