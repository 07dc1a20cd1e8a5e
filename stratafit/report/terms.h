// How the report's tables lay out a model's terms: every factor of a
// product but the last on a line of its own, and the term's figures on the
// line of its last predictor.
#pragma once

#include <span>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"

// Writes one line per factor of term `term` (0-based) but the last, with
// `factor_layout` (a 12A1 label item and the "*"), and returns the values
// of the last line so far: the label of the term's last predictor.
FieldValues write_factor_lines(Unit& output, LayoutText factor_layout, const ModelSpec& model,
                               std::span<const VariableLabel> labels, int term);
