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
  bool starred = text.find('*') != std::string::npos;
  const auto beyond = [w](std::string t) {
    if (static_cast<int>(t.size()) < w) t.insert(0, w - t.size(), ' ');
    return t;
  };
  if (starred && !(value < 0)) return beyond(">1E" + std::to_string(w - d - 1));
  // A negative value gives up decimals before it gives up its field: the
  // sign takes a column that a positive value of its size would have.
  for (int decimals = d - 1; (starred || (joined && text.front() != ' ')) && decimals >= fewest;
       --decimals) {
    text = edit_fixed(value, w, decimals);
    starred = text.find('*') != std::string::npos;
  }
  if (starred || (value < 0 && joined && text.front() != ' '))
    return beyond("<-1E" + std::to_string(w - fewest - (joined ? 3 : 2)));
  return text;
}

void append_limits(FieldValues& values, double lower, double estimate, double upper) {
  // The lower limit follows the label: it runs into it only when the
  // label fills its twelve columns.
  const bool after_text = !values.empty() && values.back().text != " ";
  values.emplace_back(fitted_fixed(lower, 10, 4, 2, after_text));
  values.emplace_back(fitted_fixed(estimate, 10, 4, 2, true));
  values.emplace_back(fitted_fixed(upper, 10, 4, 2, true));
}
