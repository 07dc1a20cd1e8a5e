// FIRTH: Firth's penalized conditional likelihood on the data set that the
// last ESTIMATE built, with the terms that separate cases from controls
// named in its report.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void firth_command(Session& session, const CommandWords& words);
