// The commands that change a setting of the session and print nothing on
// success but the answers of SWITCH, LIMITS and ERRORS: SWITCH, LIMITS,
// ERRORS, LEVEL, TOL, CASES and CONTROLS.
#pragma once

#include <optional>
#include <string_view>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void switch_command(Session& session, const CommandWords& words);
// LIMITS ON keeps the data set to the limits of the banner (the start);
// LIMITS OFF lets the store, the strata and their sizes grow with the data.
void limits_command(Session& session, const CommandWords& words);
// ERRORS CONTINUE lets a command file go on after a failed command;
// ERRORS END (the start) ends the file at the first failure.
void errors_command(Session& session, const CommandWords& words);
void level_command(Session& session, const CommandWords& words);
void tol_command(Session& session, const CommandWords& words);
void cases_command(Session& session, const CommandWords& words);
void controls_command(Session& session, const CommandWords& words);

// The number of LEVEL and TOL: the first 10 characters of the argument,
// blanks ignored. None when the field cannot be read or holds no digit.
std::optional<double> read_numeric_argument(std::string_view argument);
