#include "common/line_editing.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifdef STRATAFIT_LINE_EDITING
#include <dlfcn.h>
#include <editline/readline.h>
#endif

#ifdef STRATAFIT_LINE_EDITING

namespace {

// The editing library is loaded only when a person types at a terminal: a
// run from a pipe or a file, which is most runs, then starts without
// loading it and the libraries it needs. The header gives every type; the
// names are looked up in the library when it is loaded.
struct Editor {
  decltype(&readline) read = nullptr;
  decltype(&add_history) remember = nullptr;
};

template <class T>
bool look_up(void* library, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(library, name));
  return out != nullptr;
}

std::optional<Editor> load_editor() {
  void* library = dlopen(STRATAFIT_EDITLINE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  Editor editor;
  decltype(&rl_initialize) initialize = nullptr;
  decltype(&using_history) start_history = nullptr;
  decltype(&rl_bind_key) bind_key = nullptr;
  decltype(&rl_insert) insert = nullptr;
  void* readline_name = nullptr;
  void* instream = nullptr;
  void* outstream = nullptr;
  if (!look_up(library, "readline", editor.read) ||
      !look_up(library, "add_history", editor.remember) ||
      !look_up(library, "rl_initialize", initialize) ||
      !look_up(library, "using_history", start_history) ||
      !look_up(library, "rl_bind_key", bind_key) || !look_up(library, "rl_insert", insert) ||
      !look_up(library, "rl_readline_name", readline_name) ||
      !look_up(library, "rl_instream", instream) || !look_up(library, "rl_outstream", outstream)) {
    dlclose(library);
    return std::nullopt;
  }
  *static_cast<decltype(&rl_readline_name)>(readline_name) = "STRATAFIT";
  *static_cast<decltype(&rl_instream)>(instream) = stdin;
  *static_cast<decltype(&rl_outstream)>(outstream) = stdout;
  initialize();
  start_history();
  // A tab is typed as itself, as before: no completion of file names.
  bind_key('\t', insert);
  return editor;
}

const std::optional<Editor>& editor() {
  static const std::optional<Editor> loaded = [] {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return std::optional<Editor>();
    return load_editor();
  }();
  return loaded;
}

}  // namespace

bool line_editing_active() { return editor().has_value(); }

std::optional<std::string> edit_line(const std::string& prompt) {
  char* typed = editor()->read(prompt.c_str());
  if (typed == nullptr) return std::nullopt;
  std::string line(typed);
  std::free(typed);
  // Up and down recall what was typed; blank lines are not worth a step.
  if (line.find_first_not_of(' ') != std::string::npos) editor()->remember(line.c_str());
  return line;
}

#else

// Built without the editing library: the terminal's own line input.
bool line_editing_active() { return false; }

std::optional<std::string> edit_line(const std::string&) { return std::nullopt; }

#endif
