#include "stratafit/report/terms.h"

#include "common/record_format.h"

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

std::string fitted_fixed(double value, int w, int d, int fewest, bool joined) {
  std::string text = edit_fixed(value, w, d);
  if (text.find('*') != std::string::npos) {
    std::string beyond = ">1E" + std::to_string(w - d - 1);
    if (static_cast<int>(beyond.size()) < w) beyond.insert(0, w - beyond.size(), ' ');
    return beyond;
  }
  for (int decimals = d - 1; joined && text.front() != ' ' && decimals >= fewest; --decimals)
    text = edit_fixed(value, w, decimals);
  return text;
}
