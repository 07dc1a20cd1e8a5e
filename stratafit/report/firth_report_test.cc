// FIRTH's limits table: a failed limit search shows "." in its own columns
// only, and no figure shows stars or runs into its neighbour.
#include "stratafit/report/firth_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A NaN limit stands for a failed limit search; the cases expect "." in that limit's column and in
// its exponentiated column only.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Infinite limits stand for a limit that does not exist: the lower prints as -INF with 0 as its
// exponential, the upper as INF.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The lines of the report for one term D (variables Y, D) with `row`.
std::vector<std::string> report_lines(const FirthRow& row) {
  // A model with response variable 0 (Y) and one single-predictor term on variable 1 (D), matching
  // the two labels below.
  ModelSpec model;
  model.response = 0;
  model.predictor_count = 1;
  model.predictors[0] = 1;
  model.term_count = 1;
  const std::vector<VariableLabel> labels{label_form("Y", 1), label_form("D", 1)};
  FirthResult result;
  result.rows = {row};
  result.df = 1;
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  // Level 95 percent, and one empty separated entry because the lone term's estimate is finite
  // without the penalty.
  write_firth_report(unit, model, labels, 95, result, {""});
  std::vector<std::string> lines;
  const std::string& text = unit.written;
  // Splits the memory unit's text at each CR LF; any text after the last CR LF is not returned.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(FirthReport, TermLines) {
  struct Case {
    const char* what;
    FirthRow row;
    std::string coefficients;  // the coefficient table's line
    std::string limits;        // the limits table's line
  };
  // Every case's row has an LR statistic of 4, which the coefficient line shows with P-value .0455
  // at 1 df; only the limits, estimate and standard error vary.
  const auto row = [](double lower, double estimate, double upper, double se = 0.08) {
    FirthRow r;
    r.estimated = true;
    r.estimate = estimate;
    r.se = se;
    r.lr = 4;
    r.lr_found = true;
    r.lower = lower;
    r.upper = upper;
    return r;
  };
  const std::string plain = "        D           .5736        .0800         4.0000      .0455";
  const std::vector<Case> cases{
      {"both limits", row(0.4182, 0.5736, 0.7271), plain,
       "        D         .4182     .5736     .7271      1.5192    1.7746    2.0691"},
      {"lower search failed", row(kNan, 0.5736, 0.7271), plain,
       "        D             .     .5736     .7271           .    1.7746    2.0691"},
      {"upper search failed", row(0.4182, 0.5736, kNan), plain,
       "        D         .4182     .5736         .      1.5192    1.7746         ."},
      {"failed beside an estimate past e^80", row(80.5, 85, kNan, 2),
       "        D         85.0000       2.0000         4.0000      .0455",
       "        D       80.5000   85.0000         .         Too big to print."},
      {"no lower limit", row(-kInf, 3, 5, 1),
       "        D          3.0000       1.0000         4.0000      .0455",
       "        D          -INF    3.0000    5.0000           0   20.0855  148.4132"},
      {"no upper limit", row(75, 78, kInf, 1),
       "        D         78.0000       1.0000         4.0000      .0455",
       "        D       75.0000   78.0000       INF         Too big to print."},
      // The label's blanks part the lower limit from it: its decimals go
      // only as far as the field needs.
      {"a lower limit past -1E5", row(-123456.7, -2, 1, 20000),
       "        D         -2.0000   20000.0000         4.0000      .0455",
       "        D    -123456.70   -2.0000    1.0000       .0000     .1353    2.7183"},
      {"figures of 1E4 and a standard error of 1E7", row(-12345.678, 20, 12345.678, 12345678.9),
       "        D         20.0000 12345678.900         4.0000      .0455",
       "        D    -12345.678   20.0000 12345.678         Too big to print."},
  };
  // The limits line must be the report's last, while the coefficient line may sit anywhere and is
  // only searched for; for example, row(0.4182, 0.5736, 0.7271) expects 1.5192, 1.7746 and 2.0691,
  // the exponentials of the three.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = report_lines(c.row);
    // Guards lines.back() below against a report with too few records.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines.back(), c.limits);
    const auto table = std::find(lines.begin(), lines.end(), c.coefficients);
    EXPECT_NE(table, lines.end()) << c.coefficients;
  }
}

}  // namespace
