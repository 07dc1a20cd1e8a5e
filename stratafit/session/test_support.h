// Helpers for the session tests: console output captured as bytes, the
// keyboard fed from a string, command files written into a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "common/unit.h"
#include "stratafit/session/reader.h"

namespace session_test {

// A fresh scratch folder per call; all of them are removed when the test
// program ends.
struct ScratchFolders {
  std::vector<std::filesystem::path> made;
  ~ScratchFolders() {
    std::error_code ignored;
    for (const auto& dir : made) std::filesystem::remove_all(dir, ignored);
  }
};

inline std::filesystem::path scratch_dir() {
  static ScratchFolders folders;
  auto dir =
      std::filesystem::temp_directory_path() / ("stratafit-session-" + std::to_string(::getpid()) +
                                                "-" + std::to_string(folders.made.size() + 1));
  std::filesystem::create_directories(dir);
  folders.made.push_back(dir);
  return dir;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The keyboard types these bytes, then its input ends.
inline void set_keyboard(const std::string& bytes) {
  auto path = scratch_dir() / "keyboard";
  write_file(path, bytes);
  ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
}

// What `action` writes to the console, starting from a fresh line.
inline std::string console_output(const std::function<void()>& action) {
  flush_console();
  Unit& console = console_unit();
  console.line_pending = false;
  console.line_open = false;
  testing::internal::CaptureStdout();
  action();
  flush_console();
  return testing::internal::GetCapturedStdout();
}

inline std::string slot(const CommandWords& words, int j) {
  return std::string(words.words[j].begin(), words.words[j].end());
}

inline CommandWords split(std::string_view line) {
  CommandWords words;
  split_command(line, words);
  return words;
}

}  // namespace session_test
