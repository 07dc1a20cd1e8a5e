// ESTIMATE: reads the data set of the model, the stratum variable and the
// order, shows its counts, fits the model and writes the report; and the
// messages of a failed fit, which LR shares.
#pragma once

#include <array>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/fit.h"
#include "stratafit/estimation/separation/separation.h"
#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void estimate_command(Session& session, const CommandWords& words);

// Fit statuses that stop ESTIMATE or LR, worded for the user. False when
// the fit converged. Separated data are named instead of any other cause;
// where the data are not separated, terms that grew without bound in the
// failed fit follow "did not converge".
bool report_fit_failure(Session& session, const ModelSpec& model, FitStatus status,
                        const std::array<bool, kMaxTerms>& unbounded, const Separation& separation);
