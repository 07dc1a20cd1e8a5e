// The model as the data set, the fit and the report see it, and its terms:
// the response, the predictors in the order written, which neighbours are
// multiplied into one term, and the one walk that turns predictors into
// terms, names them and computes their values. Variables are named by
// their position in the active file's labels, counted from 0.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/label.h"

// The most terms and predictors a model may hold (those of LIMITS OFF;
// LIMITS ON keeps to fewer, see limits.h). A term is a run of predictors;
// a factor's indicators and their products are a term each, so the
// predictors allow four to a term.
constexpr int kMaxTerms = 100;
constexpr int kMaxPredictors = 4 * kMaxTerms;

struct ModelSpec {
  int response = 0;                              // a position
  int predictor_count = 0;                       // NP
  std::array<int, kMaxPredictors> predictors{};  // [0..NP-1]: positions in model order
  std::array<bool, kMaxPredictors> product{};    // [i]: predictor i times predictor i + 1
  int term_count = 0;                            // NT
  // A categorical variable (FACTOR) stands for one indicator per level but
  // the lowest: predictor i with a level is 1 where its variable equals the
  // level and 0 elsewhere, a term of its own. group[i]: the term of the
  // MODEL command, as written, that predictor i comes from, so that a
  // factor's indicators can be taken together.
  std::array<std::optional<double>, kMaxPredictors> level{};
  std::array<int, kMaxPredictors> group{};
};

// The most levels a factor may have.
constexpr int kMaxFactorLevels = 50;

// A term: the run of predictors first..last (indices into
// ModelSpec::predictors) joined by "*". Each term is one column of the
// data the fit reads; its value is the product of its predictors.
struct Term {
  int first = 0;
  int last = 0;
};

// The maximal runs of predictors linked by product flags, in the order of
// their first predictors. The last run ends at the last predictor.
std::vector<Term> model_terms(const ModelSpec& model);

// Term `term` (0-based) of the walk above.
Term model_term(const ModelSpec& model, int term);

// Whether the terms the model counts are the runs of its predictors, and
// every position lies among the nv variables of the file.
bool model_fits(const ModelSpec& model, int nv);

// The term's value for one record (record[v] is variable v): 1.0 times each
// predictor's value in model order.
double term_value(const ModelSpec& model, const Term& term, std::span<const double> record);

// The position of the first label equal to `label`, if any.
std::optional<int> find_variable(std::span<const VariableLabel> labels, const VariableLabel& label);

// The 12 characters of the label at `position`.
std::string_view label_text(std::span<const VariableLabel> labels, int position);

// The label a table shows for predictor p (0-based): its variable's label,
// or for an indicator the variable's name, "=" and the level ("DUR=2"),
// the name where it stands in the label and moved left as far as the level
// needs.
VariableLabel predictor_label(const ModelSpec& model, std::span<const VariableLabel> labels, int p);

// The indicator's label for a level: none when the name, "=" and the level
// take more than 12 characters.
std::optional<VariableLabel> indicator_label(const VariableLabel& label, double level);

// A variable that FACTOR made categorical: its position and the values it
// takes, ascending; the lowest is the reference level.
struct FactorVariable {
  int position = 0;
  std::vector<double> levels;
};

// The model with each factor among the predictors replaced by its
// indicators: a term with factors becomes one term for each combination of
// their levels but the lowest, the first factor's level changing fastest.
// None when the terms would pass max_terms or the predictors
// max_predictors, or when a factor has fewer than two levels.
std::optional<ModelSpec> with_factors(const ModelSpec& model,
                                      const std::vector<FactorVariable>& factors, int max_terms,
                                      int max_predictors);

// The MODEL term, as written, that term `term` comes from.
int term_group(const ModelSpec& model, int term);

// A term's name for messages: its predictors' labels without blanks,
// joined by "*".
std::string term_name(const ModelSpec& model, std::span<const VariableLabel> labels, int term);
