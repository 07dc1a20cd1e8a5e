// Line editing at a terminal: when the console's input and output are both
// terminals (and the build has the editing library), console lines are read
// through it, with the cursor keys, Home and End, backspace, and the lines
// typed earlier in this run recalled with up and down (kept in memory only,
// never in a file). From a pipe or a file nothing changes.
#pragma once

#include <optional>
#include <string>

// Whether console lines are read through the editor in this run (decided
// once, at the first question).
bool line_editing_active();

// Reads one line with `prompt` shown in front of it: the text the program
// left open on the screen's current line. Nothing at the end of the input.
std::optional<std::string> edit_line(const std::string& prompt);
