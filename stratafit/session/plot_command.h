// PLOT NAME: a forest plot of the last ESTIMATE, EXACT or FIRTH as
// NAME.svg.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void plot_command(Session& session, const CommandWords& words);
