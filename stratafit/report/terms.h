// How the report's tables lay out a model's terms: every factor of a
// product but the last on a line of its own, and the term's figures on the
// line of its last predictor.
#pragma once

#include <span>
#include <string>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"

// Writes one line per factor of term `term` (0-based) but the last, with
// `factor_layout` (a 12A1 label item and the "*"), and returns the values
// of the last line so far: the label of the term's last predictor.
FieldValues write_factor_lines(Unit& output, LayoutText factor_layout, const ModelSpec& model,
                               std::span<const VariableLabel> labels, int term);

// A value in a field of w columns with d decimals, as Fw.d shows it while
// that leaves a blank before it. A value that would fill every column runs
// into the field before when no space parts them (`joined`): it keeps a
// blank with fewer decimals, down to `fewest`. A value too large for the
// field at all shows ">1E" and the power of ten where the field ends
// instead of stars; a negative one, too large with `fewest` decimals, "<-1E"
// and the power of ten likewise.
std::string fitted_fixed(double value, int w, int d, int fewest, bool joined);

// Appends a coefficient's lower limit, the coefficient and its upper limit
// as three fields of ten columns after a line's label (the last values),
// four decimals each where they keep a blank before them.
void append_limits(FieldValues& values, double lower, double estimate, double upper);
