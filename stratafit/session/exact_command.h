// EXACT: exact conditional inference for each term on the data set that the
// last ESTIMATE built, while it still belongs to the current model,
// stratum variable and order.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void exact_command(Session& session, const CommandWords& words);
