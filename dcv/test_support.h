// Helpers for the converter's tests: a scratch directory that is the
// working directory while a test runs, files written and read as bytes, and
// a console made of two file units (typed answers in, records out).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/unit.h"

namespace dcv_test {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    const std::string leaf = "dcv_test_" + std::to_string(random()) + std::to_string(random());
    path_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::create_directories(path_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records a file unit received, one string per CR LF line.
inline std::vector<std::string> records_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(bytes.substr(start, at - start));
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// A console of two file units in the current directory: `typed` is what
// the user types, and every record written goes to a file, read back with
// `output()` (a prompt ending in "$" runs on into the next record there).
class FileConsole {
 public:
  explicit FileConsole(const std::string& typed = "") {
    write_file("typed.txt", typed);
    EXPECT_TRUE(open_input_file(in, "typed.txt"));
    EXPECT_TRUE(open_output_file(out, "console.txt"));
  }
  ~FileConsole() {
    close_unit(in);
    close_unit(out);
  }
  std::string output() const { return read_file("console.txt"); }
  std::vector<std::string> records() const { return records_of(output()); }

  Unit in;
  Unit out;
};

}  // namespace dcv_test
