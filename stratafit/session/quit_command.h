// QUIT, and the end of console input that stands for it: every unit still
// open is closed.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void quit_command(Session& session, const CommandWords& words);
