// --help and --version: plain text with Unix line ends, for a reader or a
// script rather than the program's console.
#include "common/program_options.h"

#include <cstdio>
#include <string>

#include "common/platform.h"

namespace {

// Standard output may be a closed pipe (a script that reads only the
// first line): a short write gives status 1, never a signal.
int write_out(std::string_view text) {
  prepare_standard_streams();
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && ok ? 0 : 1;
}

}  // namespace

std::optional<int> answer_program_options(int argc, char** argv, const ProgramTexts& texts) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return write_out(texts.usage);
    if (argument == "--version") return write_out(std::string(texts.version) + "\n");
  }
  return std::nullopt;
}
