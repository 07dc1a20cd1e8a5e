/*
 * Writes COMBINE's report for one row: a heading with the combination's text, the coefficient
 * line, then the coefficient and odds-ratio limits. Each branch below stops early with its own
 * shorter layout.
 */
#include "stratafit/report/combination.h"

#include <cmath>

void write_combination(Unit& output, const ResultRow& row) {
  write_records(output, R"~(/, " Combination:  ", A)~", {row.term});
  write_records(output, R"~(/, 14X, "  Coefficient    Standard       Coef/SE    ""P value""", /,)~"
                        R"~( 14X, "                   Error", /)~");
  // Without a standard error there is no z, P or interval, so the line shows dots and the limit
  // table is skipped.
  if (std::isnan(row.se)) {
    write_records(output, R"~(14X, F11.4, 10X, ".", 14X, ".", 10X, ".")~", {row.estimate});
    return;
  }
  write_records(output, "14X, F11.4, F13.4, F15.4, F11.4", {row.estimate, row.se, row.z, row.p});
  // The level goes into an F5.1 field, so a level of 95 prints as 95.0.
  write_records(output,
                R"~(/, 33X, F5.1, "-% Confidence limits", /, 24X, "Coefficient", 21X,)~"
                R"~( "Odds ratio", /, 17X, "lower", 15X, "upper", 7X, "lower", 15X, "upper", /,)~"
                R"~( 17X, "limit", 15X, "limit", 7X, "limit", 15X, "limit", /)~",
                {row.level});
  // e^upper is not formed beyond e^80, as in ESTIMATE's table.
  if (row.upper > 80) {
    write_records(output, R"~(13X, 3F10.4, 9X, "Too big to print.")~",
                  {row.lower, row.estimate, row.upper});
    return;
  }
  write_records(output, "13X, 3F10.4, 2X, 3F10.4",
                {row.lower, row.estimate, row.upper, row.or_lower, row.odds_ratio, row.or_upper});
}
