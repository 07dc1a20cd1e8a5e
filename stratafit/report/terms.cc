#include "stratafit/report/terms.h"

FieldValues write_factor_lines(Unit& output, LayoutText factor_layout, const ModelSpec& model,
                               std::span<const VariableLabel> labels, int term) {
  const Term run = model_term(model, term);
  FieldValues values;
  for (int q = run.first; q < run.last; ++q) {
    values.clear();
    const VariableLabel label = predictor_label(model, labels, q);
    append_chars(values, std::string_view(label.data(), label.size()));
    write_records(output, factor_layout, values);
  }
  values.clear();
  const VariableLabel label = predictor_label(model, labels, run.last);
  append_chars(values, std::string_view(label.data(), label.size()));
  return values;
}
