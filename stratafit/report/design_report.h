// What ESTIMATE adds to its report under a design: the weighted counts
// under WEIGHT, the events, days and strata in place of the strata table
// under COUNTS with the dispersion and the quasi-likelihood standard
// errors after the fit, and under CLUSTER the robust standard errors, their
// limits and the robust Wald test.
#pragma once

#include <span>
#include <string_view>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/data/strata.h"
#include "stratafit/estimation/core/event_sets.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/estimation/fit/sandwich.h"

// Under WEIGHT, after the strata table: the weighted cases, controls and
// strata (the sum of the weights).
void write_weighted_counts(Unit& output, const StrataData& data);

// Under COUNTS, in place of the strata table: the records, the events, the
// days and the strata, and under WEIGHT the sum of the weights.
void write_counts_summary(Unit& output, const StrataData& data);

// Under COUNTS, after the report: the dispersion and the model-based
// standard errors times its square root, with their limits.
void write_dispersion(Unit& output, const Dispersion& dispersion, const BaseFit& fit,
                      const ModelSpec& model, std::span<const VariableLabel> labels, double level);

// Under CLUSTER, last: the number of clusters, the robust table, the robust
// limits and the robust Wald test on df degrees of freedom. cluster_name:
// the cluster variable's name.
void write_robust(Unit& output, const RobustVariance& robust, const BaseFit& fit, int df,
                  const ModelSpec& model, std::span<const VariableLabel> labels, double level,
                  std::string_view cluster_name);
