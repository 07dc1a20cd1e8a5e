// The console's word on estimates that are infinite: after ESTIMATE,
// whichever way its fit ended, the terms that separate cases from
// controls with the direction each one grows; and, where the data are not
// separated but a failed fit saw estimates grow while the likelihood stood
// still, those terms as too large to tell from infinite.
#pragma once

#include <array>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/separation/separation.h"
#include "stratafit/session/session.h"

// The terms with infinite estimates, their signs and what to do.
void write_separation(Session& session, const ModelSpec& model, const Separation& separation);

// The terms that grew without bound in a failed fit.
void write_unbounded(Session& session, const ModelSpec& model,
                     const std::array<bool, kMaxTerms>& unbounded);

bool any_unbounded(const std::array<bool, kMaxTerms>& unbounded);
