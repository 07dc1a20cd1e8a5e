// The conversion of a data file into a system file: the comment lines and
// label lines at the top of the data file, and the cases that follow,
// written as case records with progress, a summary of the last case and
// the error reports.
//
// Data file layout when the names are in it: a leading section of blank
// lines, remark lines (first non-blank ";") and comment lines (first
// non-blank "!", the text after it kept as a comment); then the label
// lines (names separated by blanks or commas, a line ending in a comma
// continued on the next); then the data lines, read in free format.
#pragma once

#include <array>
#include <cstdint>

#include "common/label.h"
#include "common/record_file.h"
#include "common/unit.h"
#include "dcv/data_file.h"

constexpr int kMaxVariables = 256;
constexpr int kMaxComments = 100;
constexpr int kCommentLength = 72;

using CommentLine = std::array<char, kCommentLength>;

// What one run of the program knows about its conversions. The dialog
// resets the labels, missing codes and comments at the start of each one;
// NV, the value type, the current case values and the last written values
// carry over from one conversion to the next.
struct ConversionState {
  int nv = 0;
  std::array<VariableLabel, kMaxVariables> labels{};
  int value_type = 2;  // 1 single precision, 2 double precision
  std::array<double, kMaxVariables> missing_codes{};
  std::array<CommentLine, kMaxComments> comments{};
  int comment_count = 0;
  // The values of the case being read; a variable a case does not supply
  // keeps its value. All 0 at the start of the program.
  std::array<double, kMaxVariables> current{};
  // The last case record written, as stored (binary32 values for type 1).
  std::array<double, kMaxVariables> last_written{};
};

// Empties the comments and sets every label to blanks and every missing
// code to the missing value.
void reset_for_dialog(ConversionState& state);

enum class CommentsResult {
  ok,       // the file stands at its first label line
  no_data,  // the file holds nothing after its leading section
};

// Reads the leading section into the comment store (at most 100 lines; a
// comment beginning with "$", which would end a system file's comment
// section, is kept with a blank in front of it).
[[nodiscard]] CommentsResult read_file_comments(DataFile& data, ConversionState& state);

// Reads the label lines into NV and the labels. On failure the reason has
// been written on the console.
[[nodiscard]] bool read_file_labels(DataFile& data, ConversionState& state, Unit& console);

enum class ConvertResult {
  done,         // every case converted, summary written
  read_error,   // a case could not be read; no system file is left
  write_error,  // the system file could not be written
};

// Writes the header and the cases, and closes both files in every outcome.
// The system file is complete (with its end marker) when the conversion is
// done; after a read error it is abandoned, and none is left.
[[nodiscard]] ConvertResult convert_data(DataFile& data, RecordFile& system_file,
                                         ConversionState& state, Unit& console);
