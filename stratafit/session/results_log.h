// The results that SAVE writes and PLOT draws: each analysis adds its rows
// as it prints them, and ESTIMATE begins the log afresh.
#pragma once

#include <string>
#include <vector>

#include "stratafit/estimation/core/event_sets.h"
#include "stratafit/estimation/core/likelihood.h"
#include "stratafit/estimation/fit/sandwich.h"
#include "stratafit/report/saved_results.h"
#include "stratafit/session/session.h"

// ESTIMATE begins: the results of the analyses before it are gone.
void start_results(Session& session);

// The converged fit of ESTIMATE: its rows and the model's summary.
// coefficients: the fit's own (the signs of the order the strata are
// stored in), for the log likelihood on the view.
void record_estimate(Session& session, const FittedData& fitted, const StrataView& view);

// Under COUNTS: the quasi-likelihood rows of that ESTIMATE (analysis
// QUASI), the model-based variance times the dispersion, and the
// dispersion in the model's summary; no rows where it is not estimated.
void record_quasi(Session& session, const FittedData& fitted, const Dispersion& dispersion);

// Under CLUSTER: the robust rows of that ESTIMATE (analysis ROBUST) and
// the robust covariance in the model's summary.
void record_robust(Session& session, const FittedData& fitted, const RobustVariance& robust);

// Rows of LR, TEST, EXACT, FIRTH or COMBINE. Those of EXACT and FIRTH are
// also what PLOT draws.
void record_rows(Session& session, std::vector<ResultRow> rows);

// The term names of the fitted model, as the tables and messages name them.
std::string fitted_term_name(const Session& session, const FittedData& fitted, int term);
