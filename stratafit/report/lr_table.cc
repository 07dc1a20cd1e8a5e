#include "stratafit/report/lr_table.h"

#include "stratafit/report/probability.h"

namespace {

std::string_view label_text(const VariableLabel* labels, int variable) {
  return std::string_view(labels[variable - 1].data(), labels[variable - 1].size());
}

}  // namespace

void write_lr_heading(Unit& output) {
  write_records(output, R"~(/, " H0:  coeff = 0    lr statistic (1 df)    P-value", END)~");
}

void LrTableWriter::on_row(int term, double statistic) {
  // The term's first predictor lies past the runs of the terms before it.
  const int np = model_.predictor_count;
  int p = 0;
  for (int t = 0; t < term; ++t) {
    while (p + 1 < np && model_.product[p]) ++p;
    ++p;
  }
  // Every factor of a product but the last on a line of its own.
  FieldValues values;
  while (p + 1 < np && model_.product[p]) {
    values.clear();
    append_chars(values, label_text(labels_, model_.predictors[p]));
    write_records(output_, R"~(2X, 12A1, "*", END)~", values);
    ++p;
  }
  values.clear();
  append_chars(values, label_text(labels_, model_.predictors[p]));
  values.emplace_back(statistic);
  values.emplace_back(chi_square_tail(statistic, 1));
  write_records(output_, "2X, 12A1, 1X, F15.4, F17.4, END", values);
}
