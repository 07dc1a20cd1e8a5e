#include "stratafit/estimation/lr.h"

#include "stratafit/report/probability.h"

namespace {

std::string_view label_text(const VariableLabel* labels, int variable) {
  return std::string_view(labels[variable - 1].data(), labels[variable - 1].size());
}

}  // namespace

LrOutcome run_lr_tests(const StrataView& data, const ModelSpec& model, const VariableLabel* labels,
                       double tolerance, double* coefficients, Unit& output) {
  write_records(output, R"~(/, " H0:  coeff = 0    lr statistic (1 df)    P-value", END)~");
  const int nt = model.term_count;
  int p = 0;  // the predictor under the pointer, 1-based
  FieldValues values;
  for (int k = 1; k <= nt; ++k) {
    // Each refit starts from the current coefficients with term k's set to 0.
    coefficients[k - 1] = 0;
    FitResult fit;
    fit_model(data, nt, coefficients, tolerance, false, true, output, fit);
    if (fit.status != kFitConverged) return LrOutcome{fit.status, k, fit.unbounded};
    const double q = fit.likelihood_ratio;
    const double p_value = chi_square_tail(q, 1);

    // Every factor of a product but the last on a line of its own.
    ++p;
    while (p < model.predictor_count && model.product[p]) {
      values.clear();
      append_chars(values, label_text(labels, model.predictors[p]));
      write_records(output, R"~(2X, 12A1, "*", END)~", values);
      ++p;
    }
    values.clear();
    append_chars(values, label_text(labels, model.predictors[p]));
    values.emplace_back(q);
    values.emplace_back(p_value);
    write_records(output, "2X, 12A1, 1X, F15.4, F17.4, END", values);
  }
  return LrOutcome{};
}
