#include "stratafit/report/terms.h"

std::string_view label_text(const VariableLabel* labels, int variable) {
  return std::string_view(labels[variable - 1].data(), labels[variable - 1].size());
}

TermPredictors term_predictors(const ModelSpec& model, int term) {
  const int np = model.predictor_count;
  int p = 0;
  for (int t = 0;; ++t) {
    const int first = p;
    while (p + 1 < np && model.product[p]) ++p;
    if (t == term || p + 1 >= np) return {first, p};
    ++p;
  }
}

std::string term_name(const ModelSpec& model, const VariableLabel* labels, int term) {
  const TermPredictors run = term_predictors(model, term);
  std::string name;
  for (int q = run.first; q <= run.last; ++q) {
    if (q > run.first) name += '*';
    for (const char c : label_text(labels, model.predictors[q])) {
      if (c != ' ') name += c;
    }
  }
  return name;
}

FieldValues write_factor_lines(Unit& output, LayoutText factor_layout, const ModelSpec& model,
                               const VariableLabel* labels, int term) {
  const TermPredictors run = term_predictors(model, term);
  FieldValues values;
  for (int q = run.first; q < run.last; ++q) {
    values.clear();
    append_chars(values, label_text(labels, model.predictors[q]));
    write_records(output, factor_layout, values);
  }
  values.clear();
  append_chars(values, label_text(labels, model.predictors[run.last]));
  return values;
}
