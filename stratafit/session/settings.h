// The small commands that show information or change a setting of the
// Session without touching the data: HELP, MESSAGE, NAMES, FILENAME,
// SWITCH, LIMITS, LEVEL, TOL, CASES, CONTROLS and STRATUM.
#pragma once

#include <string_view>

#include "common/system_file.h"
#include "common/unit.h"
#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void help_command(Session& session, const CommandWords& words);
void message_command(Session& session, const CommandWords& words);
void names_command(Session& session, const CommandWords& words);
void filename_command(Session& session, const CommandWords& words);
void switch_command(Session& session, const CommandWords& words);
// LIMITS ON keeps the data set to the limits of the banner (the start);
// LIMITS OFF lets the store, the strata and their sizes grow with the data.
void limits_command(Session& session, const CommandWords& words);
void level_command(Session& session, const CommandWords& words);
void tol_command(Session& session, const CommandWords& words);
void cases_command(Session& session, const CommandWords& words);
void controls_command(Session& session, const CommandWords& words);
void stratum_command(Session& session, const CommandWords& words);

// The heading and the labels of the active file, five to a record, as USE
// and NAMES show them.
void write_label_list(Unit& unit, const SystemFileHeader& header);

// The number of LEVEL and TOL: the first 10 characters of the argument,
// blanks ignored. False when the field cannot be read or holds no digit.
[[nodiscard]] bool read_numeric_argument(std::string_view argument, double& value);
