// The commands of the active file: USE opens a system file and lists its
// variables, NAMES lists them again, FILENAME shows the file's name.
#pragma once

#include "common/system_file.h"
#include "common/unit.h"
#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void use_command(Session& session, const CommandWords& words);
void names_command(Session& session, const CommandWords& words);
void filename_command(Session& session, const CommandWords& words);

// The heading and the labels of the active file, five to a record, as USE
// and NAMES show them.
void write_label_list(Unit& unit, const SystemFileHeader& header);
