// The results report of ESTIMATE: model tests, the coefficient table and
// the confidence limits for coefficients and odds ratios.
#pragma once

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/base_fit.h"

// labels: the active file's labels, labels[0] is variable 1.
void write_report(Unit& output, const BaseFit& fit, const ModelSpec& model,
                  const VariableLabel* labels, double level);
