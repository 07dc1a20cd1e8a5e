// The results report of ESTIMATE: model tests, the coefficient table and
// the confidence limits for coefficients and odds ratios.
#pragma once

#include <span>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/base_fit.h"

// The degrees of freedom of the model tests: the fit's rank, or every term
// when it is not known.
int model_df(const BaseFit& fit, int term_count);

// labels: the active file's labels; level in percent.
void write_report(Unit& output, const BaseFit& fit, const ModelSpec& model,
                  std::span<const VariableLabel> labels, double level);
