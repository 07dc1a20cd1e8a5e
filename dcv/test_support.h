// Helpers for the converter's tests: a scratch directory that is the
// working directory while a test runs, files written and read as bytes, and
// a console made of two file units (typed answers in, records out).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unit.h"
#include "testing/scratch_folder.h"

namespace dcv_test {

class ScratchDirectory : public scratch::WorkingFolder {
 public:
  ScratchDirectory() : scratch::WorkingFolder("dcv_test") {}
};

using scratch::read_file;
using scratch::write_file;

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
    EXPECT_TRUE(open_output_file(out, written));
  }
  ~FileConsole() {
    close_unit(in);
    close_unit(out);
  }
  std::string output() const { return read_file(written); }
  std::vector<std::string> records() const { return records_of(output()); }

  std::string written = "console.txt";  // the file the records go to
  Unit in;
  Unit out;
};

}  // namespace dcv_test
