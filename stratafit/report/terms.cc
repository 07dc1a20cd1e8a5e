#include "stratafit/report/terms.h"

FieldValues write_factor_lines(Unit& output, LayoutText factor_layout, const ModelSpec& model,
                               std::span<const VariableLabel> labels, int term) {
  const Term run = model_term(model, term);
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
