// The main routine of STRATAFIT: start-up (Session, banner, date greeting),
// the command table and the loop that dispatches by it. Each command's
// handler lives in the module named after it or its group.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

// The whole program on the process's console; returns the exit status.
// Given a command file's name (without ".CMD"), the program runs that file
// as SUBMIT would and then ends as QUIT does, with status 1 when an error
// ended a command file; otherwise it reads the keyboard, and ends with 0.
int run_stratafit(std::optional<std::string> command_file = std::nullopt);
// The same on another console, a terminal memory unit in the tests.
int run_stratafit(Unit& console, std::optional<std::string> command_file = std::nullopt);

// STRATAFIT's command table.
std::span<const Command> stratafit_commands();

// Runs one command's handler. Memory that runs out anywhere in it ends the
// command, not the session: the message says so and the session goes on.
void run_command(Session& session, const Command& command, const CommandWords& words);
// The end of a command that ran out of memory.
void abandon_command(Session& session);

// The banner for a given second of the clock (the family word shows at
// seconds 3, 29 and 48).
void write_banner(Unit& console, int seconds);
