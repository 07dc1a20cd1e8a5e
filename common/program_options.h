// The two options every program of the project answers before it starts:
// --help (or -h) writes a short usage text and --version the version line, both on
// standard output, and the program ends with status 0 without its banner,
// without a session and without reading standard input.
#pragma once

#include <optional>
#include <string_view>

struct ProgramTexts {
  std::string_view usage;    // lines ending in "\n"
  std::string_view version;  // one line, no line end
};

// When one of the arguments is --help, -h or --version, answers the first such
// argument and returns the exit status; otherwise nothing is written and
// the program goes on.
std::optional<int> answer_program_options(int argc, char** argv, const ProgramTexts& texts);
