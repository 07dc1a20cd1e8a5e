// The table of likelihood-ratio tests by refitting (TEST): the heading,
// then one row per term or joint set of terms. A row names its terms as
// the LR table does, each factor of a product but the last on a line of its
// own ending in "*", each term of a joint set but the last on a line ending
// in "+"; the figures stand on the line of the last predictor: the
// statistic, its degrees of freedom and the chi-square P-value, dots for a
// set that takes no degree of freedom, or the reason a refit failed.
#pragma once

#include <span>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/refit.h"

void write_refit_heading(Unit& output);

// terms: the model's terms (0-based) that the row's refit left out, a
// factor's indicators side by side; the row names each MODEL term once.
void write_refit_row(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels,
                     std::span<const int> terms, const RefitOutcome& outcome);
