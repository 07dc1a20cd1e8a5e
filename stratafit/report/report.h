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

// The parts of the report a design repeats with another variance: the
// coefficient table (its heading, then each term's coefficient, standard
// error, z and P) and the confidence limits of the coefficients and odds
// ratios, both from fit's covariance.
void write_coefficient_table(Unit& output, const BaseFit& fit, const ModelSpec& model,
                             std::span<const VariableLabel> labels);
void write_confidence_limits(Unit& output, const BaseFit& fit, const ModelSpec& model,
                             std::span<const VariableLabel> labels, double level);
