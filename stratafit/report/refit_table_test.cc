/*
 * Checks the TEST table against exact text written to an in-memory file unit, where each record
 * ends in CR LF. written() writes a single row. converged() and failed() build the outcomes it is
 * given. The Rows table has one entry per layout case: a single term, a product, a joint set, a
 * factor, no degree of freedom and each failure reason.
 */
#include "stratafit/report/refit_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stratafit/report/probability.h"
#include "stratafit/report/test_support.h"

namespace {

using report_test::Model;

std::string written(const Model& m, std::vector<int> terms, const RefitOutcome& outcome) {
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  write_refit_row(unit, m.model, m.labels, terms, outcome);
  return unit.written;
}

// Only the statistic and df are set. A default outcome must therefore have the status that prints
// figures, or these rows would show a failure reason.
RefitOutcome converged(double statistic, int df) {
  RefitOutcome outcome;
  outcome.statistic = statistic;
  outcome.df = df;
  return outcome;
}

RefitOutcome failed(FitStatus status, bool unbounded = false) {
  RefitOutcome outcome;
  outcome.status = status;
  // Any one flag is enough, because failure_reason searches the whole array.
  outcome.unbounded[1] = unbounded;
  return outcome;
}

TEST(RefitTable, HeadingLinesUpWithTheRows) {
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  write_refit_heading(unit);
  // The leading "/" of the heading format writes an empty record first, so the text opens with CR
  // LF.
  EXPECT_EQ(unit.written, "\r\n H0:  term = 0    lr statistic    df    P-value\r\n");
}

TEST(RefitTable, Rows) {
  const Model m = Model::with_factor();
  // The expected P is edited with the same width and decimals as the row's F11.4 field, so the
  // comparison does not rest on a hard-coded rounding.
  const std::string p = edit_fixed(chi_square_tail(3.25, 2), 11, 4);
  struct Row {
    const char* what;
    std::vector<int> terms;
    RefitOutcome outcome;
    std::string want;
  };
  // In these expectations, term 0 prints as AGE * SMOKE and terms 1 and 2 print once as ALC(2).
  // Shared rows and different outcomes separate the name layout from the figures.
  const Row rows[] = {
      {"a term", {1}, converged(12.5, 1), "       ALC(2)          12.5000     1      .0004\r\n"},
      {"a product: each factor but the last on a line of its own",
       {0},
       converged(0.25, 1),
       "       AGE    *\r\n     SMOKE               .2500     1      .6171\r\n"},
      {"a joint row: each term but the last ends in +",
       {0, 1},
       converged(3.25, 2),
       "       AGE    *\r\n     SMOKE    +\r\n       ALC(2)           3.2500     2" + p + "\r\n"},
      {"a factor's indicators named once by the variable",
       {1, 2},
       converged(3.25, 2),
       "       ALC(2)           3.2500     2" + p + "\r\n"},
      {"no degree of freedom: dots",
       {1},
       converged(0, 0),
       "       ALC(2)                .     0          .\r\n"},
      {"a refit that did not converge",
       {1},
       failed(FitStatus::iteration_limit),
       "       ALC(2)    not refitted: the refit did not converge\r\n"},
      {"estimates that grow without limit",
       {1},
       failed(FitStatus::iteration_limit, true),
       "       ALC(2)    not refitted: estimates grow without limit\r\n"},
      {"information not positive semi-definite",
       {1},
       failed(FitStatus::not_positive),
       "       ALC(2)    not refitted: information not positive semi-definite\r\n"},
      {"an overflow",
       {1},
       failed(FitStatus::overflow),
       "       ALC(2)    not refitted: the likelihood overflows\r\n"},
  };
  // Streaming `what` names the failing case in the test message.
  for (const Row& row : rows) {
    EXPECT_EQ(written(m, row.terms, row.outcome), row.want) << row.what;
  }
}

}  // namespace
