// The main routine of STRATAFIT: start-up (Session, banner, date greeting),
// the command loop with its dispatch by two-letter prefix, report_error,
// and the ESTIMATE, USE, LR and QUIT commands that chain the other modules.
#pragma once

#include <initializer_list>
#include <string_view>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

// The whole program on the process's console; returns the exit status (0).
int run_stratafit();
// The same on another console, a terminal memory unit in the tests.
int run_stratafit(Unit& console);

// Command number 1..17 of a two-letter prefix, 0 when it names no command.
int command_index(char first, char second);

// Writes one message layout to the console (never to a redirected output
// unit) and ends a running command file, so the next command comes from the
// keyboard.
void report_error(Session& session, std::string_view notation,
                  std::initializer_list<FieldValue> values = {});

// The banner for a given second of the clock (the family word shows at
// seconds 3, 29 and 48).
void write_banner(Unit& console, int seconds);
