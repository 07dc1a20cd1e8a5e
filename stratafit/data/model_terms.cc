/*
 * Turns the flat list of predictors into terms, each a run of predictors joined by product flags,
 * and builds everything else on that one walk: model_term, model_fits, term_group and term_name
 * redo it on each call instead of keeping its result. term_value and predictor_label treat a
 * predictor with a level as an indicator. with_factors writes a new model in which each factor is
 * replaced by such predictors.
 */
#include "stratafit/data/model_terms.h"

#include <algorithm>
#include <cmath>

// A run grows while its predictor carries a product flag: with flags F T F T T F over six
// predictors, the runs are 0..0, 1..2 and 3..5. The p + 1 < np guard keeps a flag on the last
// predictor from reaching past it.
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
  // The counts are checked before the arrays are read, so the loops below stay within the
  // kMaxPredictors slots.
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

// Starting from 1.0, an empty run gives 1. An indicator compares with ==: for level 2, a record
// value of 2 gives 1 and 3 gives 0.
double term_value(const ModelSpec& model, const Term& term, std::span<const double> record) {
  double v = 1.0;
  for (int p = term.first; p <= term.last; ++p) {
    const double x = record[model.predictors[p]];
    const std::optional<double>& level = model.level[p];
    v = v * (level ? (x == *level ? 1.0 : 0.0) : x);
  }
  return v;
}

std::optional<VariableLabel> indicator_label(const VariableLabel& label, double level) {
  const std::string_view text(label.data(), label.size());
  const std::size_t start = text.find_first_not_of(' ');
  const std::size_t end = text.find_last_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  // Levels are whole numbers within the range a FACTOR accepts.
  const std::string shown =
      std::string(text.substr(start, end - start + 1)) + "=" + std::to_string(std::llround(level));
  if (shown.size() > label.size()) return std::nullopt;
  VariableLabel result;
  result.fill(' ');
  // The text starts where the name did unless it would run past the end: name X at offset 7 with
  // level 12345 makes "X=12345", 7 characters, so it starts at min(7, 12 - 7) = 5.
  const std::size_t at = std::min(start, label.size() - shown.size());
  std::copy(shown.begin(), shown.end(), result.begin() + static_cast<std::ptrdiff_t>(at));
  return result;
}

VariableLabel predictor_label(const ModelSpec& model, std::span<const VariableLabel> labels,
                              int p) {
  const VariableLabel& label = labels[static_cast<std::size_t>(model.predictors[p])];
  if (!model.level[p]) return label;
  return indicator_label(label, *model.level[p]).value_or(label);
}

int term_group(const ModelSpec& model, int term) {
  return model.group[model_term(model, term).first];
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
    for (const char c : predictor_label(model, labels, q)) {
      if (c != ' ') name += c;
    }
  }
  return name;
}

// Each term as written is walked through the combinations of its factors'
// levels, one output term a combination; level index 0, the reference, is
// never chosen.
std::optional<ModelSpec> with_factors(const ModelSpec& model,
                                      const std::vector<FactorVariable>& factors, int max_terms,
                                      int max_predictors) {
  const auto levels_of = [&](int position) -> const std::vector<double>* {
    for (const FactorVariable& f : factors) {
      if (f.position == position) return &f.levels;
    }
    return nullptr;
  };
  // The copy keeps the response and groups; counts, product flags and levels start empty, so a
  // predictor that is no factor carries no level.
  ModelSpec expanded = model;
  expanded.predictor_count = 0;
  expanded.term_count = 0;
  expanded.product = {};
  expanded.level = {};
  const std::vector<Term> terms = model_terms(model);
  for (std::size_t g = 0; g < terms.size(); ++g) {
    const Term run = terms[g];
    const int length = run.last - run.first + 1;
    // choice[k]: the level index (from 1) of predictor first + k, or 0 for
    // a variable that is no factor.
    std::vector<int> choice(static_cast<std::size_t>(length), 0);
    for (int k = 0; k < length; ++k) {
      const std::vector<double>* levels = levels_of(model.predictors[run.first + k]);
      if (!levels) continue;
      // A factor of one level has no indicator to stand for it.
      if (levels->size() < 2) return std::nullopt;
      choice[static_cast<std::size_t>(k)] = 1;
    }
    for (;;) {
      // Limits are checked before each output term, so an expansion that would pass them gives
      // none rather than a cut-down model: 20 indicators with max_terms 19 fail when the 20th term
      // finds term_count already at 19.
      if (expanded.term_count >= max_terms || expanded.predictor_count + length > max_predictors) {
        return std::nullopt;
      }
      for (int k = 0; k < length; ++k) {
        const int p = expanded.predictor_count++;
        const int position = model.predictors[run.first + k];
        expanded.predictors[p] = position;
        // Predictors are joined only inside a term, so the runs of the new model are exactly its
        // output terms.
        expanded.product[p] = k + 1 < length;
        expanded.group[p] = static_cast<int>(g);
        const int c = choice[static_cast<std::size_t>(k)];
        if (c > 0) expanded.level[p] = (*levels_of(position))[static_cast<std::size_t>(c)];
      }
      ++expanded.term_count;
      // The next combination: the first factor's level moves fastest.
      int k = 0;
      for (; k < length; ++k) {
        int& c = choice[static_cast<std::size_t>(k)];
        if (c == 0) continue;
        const int count = static_cast<int>(levels_of(model.predictors[run.first + k])->size());
        if (++c < count) break;
        c = 1;
      }
      // k reaches length only when every factor has wrapped back to 1, or when the term has no
      // factor, in which case it is written once.
      if (k == length) break;
    }
  }
  return expanded;
}
