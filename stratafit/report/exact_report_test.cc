/*
 * Checks that EXACT's report keeps each odds-ratio column ten wide for values near 1E4 and 1E5,
 * for a one-term model E with response Y. Each case writes one median-unbiased row to a memory
 * unit and looks for the expected line in what was written.
 */
#include "stratafit/report/exact_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The row of one term E whose odds ratio or limits reach 1E4 or 1E5: each
// keeps its ten columns with a blank before it.
TEST(ExactReport, LargeOddsRatiosKeepTheirColumns) {
  ModelSpec model;
  model.response = 0;
  model.predictor_count = 1;
  model.predictors[0] = 1;
  model.term_count = 1;
  const std::vector<VariableLabel> labels{label_form("Y", 1), label_form("E", 1)};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double estimate, lower, upper;
    const char* row;
  };
  const Case cases[] = {
      {std::log(9999.99994), std::log(35904.73361), std::log(99999.99994),
       "        E        9.2103*   10.4886   11.5129   9999.9999 35904.734 100000.00"},
      {std::log(99999.99995), 1, inf,
       "        E       11.5129*    1.0000       INF        >1E5    2.7183       INF"},
      {12, 11.6, 800,
       "        E       12.0000*   11.6000  800.0000        >1E5      >1E5      >1E5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Unit unit;
    open_memory_unit(unit, UnitKind::file);
    ExactRow row;
    row.varies = true;
    row.estimate = c.estimate;
    row.median_unbiased = true;
    row.lower = c.lower;
    row.upper = c.upper;
    write_exact_report(unit, model, labels, 95, std::vector<ExactRow>{row});
    // The P values are left at 0, and each F8.4 field shows 0 as .0000 after three blanks.
    const std::string expected = std::string(c.row) + "   .0000   .0000   .0000";
    EXPECT_NE(unit.written.find(expected), std::string::npos) << unit.written;
  }
}

}  // namespace
