// System files (.SYS): the logical records inside a record file.
//
//   lead record      6 bytes   int16 30, 0, 0 (little-endian throughout)
//   comment record   72 bytes  0 to 100 of them; never begins with "$"
//   comment end      72 bytes  72 "$" (a reader tests the first byte)
//   shape record     6 bytes   int16 NV, shape code (1 rectangular),
//                              value type (2 double, anything else single)
//   label record     12 bytes  NV of them, in label form; "$" in column 9
//                              marks a character variable
//   case record      per case: the numeric values (binary32 or binary64)
//                              in label order, then the 12-byte texts of
//                              the character variables
//
// The short form has no lead, comment or comment end records: its first
// record is the shape record, recognised by a third value above 0.
// A missing value is -1.0E36: binary64 bytes E3 20 79 CF F9 12 68 C7,
// binary32 bytes CE 97 40 FB (the nearest binary32 value).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/label.h"
#include "common/record_file.h"

constexpr double kMissingValue = -1.0e36;
// The variables a reader takes unless told otherwise, and the most any
// file can hold (NV is a 16-bit count).
constexpr int kLabelCapacity = 200;
constexpr int kMostVariables = 32767;

enum class HeaderStatus {
  ok,
  unreadable,          // not a system file, or damaged before the last label
  too_many_variables,  // NV above the reader's limit (200 unless told otherwise)
};

struct SystemFileHeader {
  std::int16_t nv = 0;
  std::int16_t shape_code = 0;
  std::int16_t value_type = 0;
  // At least kLabelCapacity labels, blank past NV.
  std::vector<VariableLabel> labels = std::vector<VariableLabel>(kLabelCapacity);
  int numeric_count = 0;
  int character_count = 0;
  bool failed = true;
};

// A character value of a case: as wide as a label.
using CaseText = std::array<char, kLabelWidth>;

// Reads the header from the first byte of the file; on success the file
// stands before the first case record.
[[nodiscard]] HeaderStatus read_header(RecordFile& file, SystemFileHeader& header,
                                       int max_variables = kLabelCapacity);

// Reads the next case: values[j] for numeric variable j (0-based) as a
// 64-bit value (missing as kMissingValue), texts[j] for a character
// variable. Each span is empty (not wanted) or holds at least NV entries.
// False at the end of the cases, on any damage, and for a span too short.
[[nodiscard]] bool read_case(RecordFile& file, const SystemFileHeader& header,
                             std::span<double> values, std::span<CaseText> texts);

// Writes the lead, comment, comment end, shape and label records.
// NV is the number of labels.
[[nodiscard]] bool write_header(RecordFile& file, std::span<const std::array<char, 72>> comments,
                                std::span<const VariableLabel> labels, int value_type);
// Writes one case of NV numeric values (value type 1: binary32 rounding).
[[nodiscard]] bool write_case(RecordFile& file, std::span<const double> values, int value_type);
