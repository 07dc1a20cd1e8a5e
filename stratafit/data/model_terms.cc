#include "stratafit/data/model_terms.h"

#include <algorithm>

std::vector<Term> model_terms(const ModelSpec& model) {
  std::vector<Term> terms;
  const int np = model.predictor_count;
  for (int p = 0; p < np; ++p) {
    const int first = p;
    while (p + 1 < np && model.product[p]) ++p;
    terms.push_back({first, p});
  }
  return terms;
}

Term model_term(const ModelSpec& model, int term) {
  const std::vector<Term> terms = model_terms(model);
  // Past the last term (no caller asks) the walk stays on the last one; a
  // model without predictors has an empty run.
  if (terms.empty()) return {0, -1};
  return terms[static_cast<std::size_t>(std::clamp(term, 0, static_cast<int>(terms.size()) - 1))];
}

bool model_fits(const ModelSpec& model, int nv) {
  const int np = model.predictor_count;
  if (np < 0 || np > kMaxPredictors || model.term_count < 0 || model.term_count > kMaxTerms) {
    return false;
  }
  const auto inside = [nv](int position) { return position >= 0 && position < nv; };
  if (!inside(model.response)) return false;
  for (int p = 0; p < np; ++p) {
    if (!inside(model.predictors[p])) return false;
  }
  // A product flag on the last predictor would join it to nothing.
  if (np > 0 && model.product[np - 1]) return false;
  return static_cast<int>(model_terms(model).size()) == model.term_count;
}

double term_value(const ModelSpec& model, const Term& term, std::span<const double> record) {
  double v = 1.0;
  for (int p = term.first; p <= term.last; ++p) v = v * record[model.predictors[p]];
  return v;
}

std::optional<int> find_variable(std::span<const VariableLabel> labels,
                                 const VariableLabel& label) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (same_label(label, labels[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::string_view label_text(std::span<const VariableLabel> labels, int position) {
  const VariableLabel& label = labels[static_cast<std::size_t>(position)];
  return {label.data(), label.size()};
}

std::string term_name(const ModelSpec& model, std::span<const VariableLabel> labels, int term) {
  const Term run = model_term(model, term);
  std::string name;
  for (int q = run.first; q <= run.last; ++q) {
    if (q > run.first) name += '*';
    for (const char c : label_text(labels, model.predictors[q])) {
      if (c != ' ') name += c;
    }
  }
  return name;
}
