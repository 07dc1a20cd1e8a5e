// How the report and the messages name a model's terms: a term is a run of
// predictors joined by "*", ending at the first one not joined to the next.
// Every table writes each factor of a product but the last on a line of its
// own, and the term's figures on the line of its last predictor.
#pragma once

#include <string>
#include <string_view>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"

// The label of variable `variable` (1-based); labels[0] is variable 1.
std::string_view label_text(const VariableLabel* labels, int variable);

// The first and last predictor (0-based) of term `term` (0-based).
struct TermPredictors {
  int first = 0;
  int last = 0;
};
TermPredictors term_predictors(const ModelSpec& model, int term);

// A term's name for messages: its predictors' labels without blanks,
// joined by "*".
std::string term_name(const ModelSpec& model, const VariableLabel* labels, int term);

// Writes one line per factor of term `term` but the last, with
// `factor_layout` (a 12A1 label item and the "*"), and returns the values
// of the last line so far: the label of the term's last predictor.
FieldValues write_factor_lines(Unit& output, LayoutText factor_layout, const ModelSpec& model,
                               const VariableLabel* labels, int term);
