// The commands that change a setting of the session and print nothing on
// success: SWITCH, LEVEL, TOL, CASES and CONTROLS.
#pragma once

#include <string_view>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void switch_command(Session& session, const CommandWords& words);
void level_command(Session& session, const CommandWords& words);
void tol_command(Session& session, const CommandWords& words);
void cases_command(Session& session, const CommandWords& words);
void controls_command(Session& session, const CommandWords& words);

// The number of LEVEL and TOL: the first 10 characters of the argument,
// blanks ignored. False when the field cannot be read or holds no digit.
[[nodiscard]] bool read_numeric_argument(std::string_view argument, double& value);
