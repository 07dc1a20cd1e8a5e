// The two texts about the program itself: HELP lists the commands,
// MESSAGE says what the program is for.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void help_command(Session& session, const CommandWords& words);
void message_command(Session& session, const CommandWords& words);
