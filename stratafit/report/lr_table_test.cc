/*
 * Checks the LR table's text: the heading and rows written while run_lr_tests runs, the predictors
 * each row finds when a product term sits among other terms, and the rows of failed refits.
 * lines_of splits a memory unit's text at CR LF, and row builds an expected statistic line in the
 * writer's layout.
 */
#include "stratafit/report/lr_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stratafit/estimation/core/test_support.h"
#include "stratafit/report/probability.h"
#include "stratafit/report/test_support.h"

namespace {

using Data = estimation_test::TwelveTriplets;

using report_test::Model;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Text left past the last CR LF would be a record written without its end.
  EXPECT_EQ(start, text.size()) << "every record ends with CR LF";
  return lines;
}

std::string row(const std::string& label, double q) {
  // Mirrors the writer's 2X, 12A1, 1X, F15.4, F17.4: two blanks, the twelve-character label, a
  // blank, then the statistic and its P-value.
  return "  " + label + " " + edit_fixed(q, 15, 4) + edit_fixed(chi_square_tail(q, 1), 17, 4);
}

TEST(LrTable, HeadingThenARowAsEachRefitConverges) {
  const Data d;
  const Model m;
  std::vector<double> b(kMaxTerms, 0.0);
  FitResult base;
  // Fits the first two coefficients; both runs below start from the estimates left in b.
  fit_model(d.view(), std::span(b).first(2), 1e-10, base);
  ASSERT_EQ(base.status, FitStatus::converged);

  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  write_lr_heading(unit);
  // The statistics as a quiet run finds them, from the same start.
  std::vector<double> quiet = b;
  struct Statistics : LrObserver {
    std::vector<double> q;
    void on_row(int, double statistic) override { q.push_back(statistic); }
  } statistics;
  ASSERT_EQ(run_lr_tests(d.view(), 1e-10, std::span(quiet).first(2), &statistics).status,
            FitStatus::converged);
  // One statistic for each of the two terms.
  ASSERT_EQ(statistics.q.size(), 2u);

  LrTableWriter rows(unit, m.model, m.labels);
  const LrOutcome outcome = run_lr_tests(d.view(), 1e-10, std::span(b).first(2), &rows);
  ASSERT_EQ(outcome.status, FitStatus::converged);
  // The empty record comes from the heading's leading slash; AGE's line with * comes before the
  // first term's statistic line, which names SMOKE.
  const std::vector<std::string> want{
      "",
      " H0:  coeff = 0    lr statistic (1 df)    P-value",
      "       AGE    *",
      row("   SMOKE    ", statistics.q[0]),
      row("     ALC(2) ", statistics.q[1]),
  };
  EXPECT_EQ(lines_of(unit.written), want);
}

TEST(LrTable, EachRowFindsItsTermsPredictors) {
  // MODEL CASE = CONSTANT + ALC(2) + AGE*SMOKE*ALC(2) + SMOKE: the second
  // term's row alone, as when it is the only one written.
  const Model m;
  ModelSpec model = m.model;
  model.predictor_count = 5;
  model.predictors = {};
  model.product = {};
  // Variables in predictor order; product flags 1 and 2 join predictors 1 to 3 into the second
  // term, so the third term is predictor 4 alone.
  const int variables[] = {3, 1, 2, 3, 2};
  for (int p = 0; p < 5; ++p) model.predictors[p] = variables[p];
  model.product[1] = model.product[2] = true;
  model.term_count = 3;
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  LrTableWriter rows(unit, model, m.labels);
  // Term 1 writes AGE and SMOKE with * and ALC(2) with its figures; term 2 writes SMOKE's line
  // only.
  rows.on_row(1, 2.5);
  rows.on_row(2, 0.25);
  EXPECT_EQ(lines_of(unit.written),
            (std::vector<std::string>{"       AGE    *", "     SMOKE    *",
                                      row("     ALC(2) ", 2.5), row("   SMOKE    ", 0.25)}));
}

// Separated data: a failed refit's row says why it has no statistic.
TEST(LrTable, FailedRefitsSayWhy) {
  const Model m;
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  LrTableWriter rows(unit, m.model, m.labels);
  rows.on_failed_row(0, FitStatus::iteration_limit);
  rows.on_row(1, 2.5);
  // not_positive and overflow both read "diverged"; only iteration_limit reads "did not converge".
  rows.on_failed_row(1, FitStatus::not_positive);
  rows.on_failed_row(1, FitStatus::overflow);
  EXPECT_EQ(lines_of(unit.written),
            (std::vector<std::string>{
                "       AGE    *", "     SMOKE        no statistic: the refit did not converge",
                row("     ALC(2) ", 2.5), "       ALC(2)     no statistic: the refit diverged",
                "       ALC(2)     no statistic: the refit diverged"}));
}

}  // namespace
