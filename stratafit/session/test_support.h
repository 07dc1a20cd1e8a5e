// Helpers for the session tests: a console in memory whose output is
// captured as bytes and whose keyboard is fed from a string, and command
// files as memory units or written into a scratch folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/session/driver.h"
#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"
#include "testing/scratch_folder.h"

namespace session_test {

// A fresh scratch folder per call; all of them are removed when the test
// program ends.
inline std::filesystem::path scratch_dir() {
  static std::vector<std::unique_ptr<scratch::ScratchFolder>> folders;
  folders.push_back(std::make_unique<scratch::ScratchFolder>("stratafit-session"));
  return folders.back()->path();
}

using scratch::read_file;
using scratch::write_file;

// The console of every session the tests make: a terminal memory unit.
inline Unit& test_console() {
  static Unit console = [] {
    Unit unit;
    open_memory_unit(unit, UnitKind::terminal);
    return unit;
  }();
  return console;
}

// The keyboard types these bytes, then its input ends.
inline void set_keyboard(const std::string& bytes) {
  test_console().typed = bytes;
  test_console().typed_at = 0;
}

// What `action` writes to the console, starting from a fresh line.
inline std::string console_output(const std::function<void()>& action) {
  Unit& console = test_console();
  console.written.clear();
  console.line_pending = false;
  console.line_open = false;
  action();
  return console.written;
}

// A command file of these lines, as a memory unit.
inline void run_command_file(Session& session, const std::string& bytes) {
  open_memory_unit(session.command_file.emplace(), UnitKind::file, bytes);
}

// A session with an "open" active file named MYDATA whose labels are the
// given names (no file behind it: the commands tested read only the labels).
inline Session session_with(const std::vector<std::string>& names) {
  Session session(test_console());
  session.active.open = true;
  session.active.name = "MYDATA";
  session.active.header.nv = static_cast<std::int16_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    session.active.header.labels[i] = *make_label(names[i], LabelRule::stratafit).label;
  }
  return session;
}

inline std::string slot(const CommandWords& words, int j) {
  return std::string(words.words[j].begin(), words.words[j].end());
}

inline CommandWords split(std::string_view line) {
  CommandWords words;
  // The tests read the outcome from the words (an error leaves them clear).
  (void)split_command(line, stratafit_commands(), words);
  return words;
}

}  // namespace session_test
