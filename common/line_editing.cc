#include "common/line_editing.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifdef STRATAFIT_LINE_EDITING
#include <editline/readline.h>
#endif

#ifdef STRATAFIT_LINE_EDITING

bool line_editing_active() {
  static const bool active = [] {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
    rl_readline_name = "STRATAFIT";
    rl_instream = stdin;
    rl_outstream = stdout;
    rl_initialize();
    using_history();
    // A tab is typed as itself, as before: no completion of file names.
    rl_bind_key('\t', rl_insert);
    return true;
  }();
  return active;
}

std::optional<std::string> edit_line(const std::string& prompt) {
  char* typed = readline(prompt.c_str());
  if (typed == nullptr) return std::nullopt;
  std::string line(typed);
  std::free(typed);
  // Up and down recall what was typed; blank lines are not worth a step.
  if (line.find_first_not_of(' ') != std::string::npos) add_history(line.c_str());
  return line;
}

#else

// Built without the editing library: the terminal's own line input.
bool line_editing_active() { return false; }

std::optional<std::string> edit_line(const std::string&) { return std::nullopt; }

#endif
