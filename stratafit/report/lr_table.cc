/*
 * Writes the single-term likelihood-ratio table: the heading once, then LrTableWriter, called back
 * as the tests run, writes each term's factor lines and puts its statistic and 1-df P-value, or
 * the reason it has none, on the line of its last predictor.
 */
#include "stratafit/report/lr_table.h"

#include "stratafit/report/probability.h"
#include "stratafit/report/terms.h"

void write_lr_heading(Unit& output) {
  write_records(output, R"~(/, " H0:  coeff = 0    lr statistic (1 df)    P-value", END)~");
}

void LrTableWriter::on_row(int term, double statistic) {
  FieldValues values =
      write_factor_lines(output_, R"~(2X, 12A1, "*", END)~", model_, labels_, term);
  values.emplace_back(statistic);
  values.emplace_back(chi_square_tail(statistic, 1));
  write_records(output_, "2X, 12A1, 1X, F15.4, F17.4, END", values);
}

void LrTableWriter::on_failed_row(int term, FitStatus status) {
  const FieldValues values =
      write_factor_lines(output_, R"~(2X, 12A1, "*", END)~", model_, labels_, term);
  // iteration_limit reads "did not converge"; every other status reads "diverged".
  if (status == FitStatus::iteration_limit) {
    write_records(output_, R"~(2X, 12A1, 4X, "no statistic: the refit did not converge", END)~",
                  values);
  } else {
    write_records(output_, R"~(2X, 12A1, 4X, "no statistic: the refit diverged", END)~", values);
  }
}
