// The commands that set a design for ESTIMATE: CLUSTER and WEIGHT name a
// variable (alone, they clear it), COUNTS ON|OFF reads the response as a
// count of events.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void cluster_command(Session& session, const CommandWords& words);
void weight_command(Session& session, const CommandWords& words);
void counts_command(Session& session, const CommandWords& words);

// The refusal of LR, TEST, EXACT and FIRTH on the data of an ESTIMATE
// under COUNTS, and of those that take no weights (EXACT, FIRTH) under
// WEIGHT. True when the command was refused.
[[nodiscard]] bool refuse_design(Session& session, const FittedData& fitted, bool takes_weights);
