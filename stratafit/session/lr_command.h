// LR: a likelihood-ratio statistic for each term, refitted from the fit of
// the last ESTIMATE.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void lr_command(Session& session, const CommandWords& words);
