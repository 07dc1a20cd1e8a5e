// Output redirection and command files: OUTPUT sends results to a .DAT file,
// the printer or back to the screen; SUBMIT makes a .CMD file the input
// unit (the session module hands the input back to the keyboard). Messages
// and questions always stay on the console.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

// OUTPUT <name> | * | @ (a bare OUTPUT arrives as "*").
void output_command(Session& session, const CommandWords& words);

// SUBMIT <name>: replaces a running command file (no nesting).
void submit_command(Session& session, const CommandWords& words);
