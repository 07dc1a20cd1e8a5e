// Comma-separated files (.csv) read into memory as a table of numbers: a
// header line of names, then one record a line. Fields may be quoted (a
// quote inside a quoted field doubled), records end in CR LF or LF, and a
// UTF-8 byte-order mark before the header is skipped. A header without a
// comma but with semicolons marks a file of semicolons with a decimal
// comma.
//
// An empty cell, NA and "." are missing (kMissingValue); no cell takes the
// value of the one before. A column whose first value is a number holds
// numbers only; a column whose first value is text is coded 1, 2, ... by
// its texts in byte order, and keeps the texts as its key.
//
// Each name becomes a label: letters upper-cased, any other character than
// a letter, a digit or "_" made "_", characters before the first letter
// dropped, cut to 8 characters; a label met before gets a digit at its end
// (2, then 3, ...). The reader works on bytes in memory, so that it can be
// fuzzed, and reports the first fault with where it lies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/label.h"

struct CsvColumn {
  std::string name;  // as the header has it, unquoted
  VariableLabel label{};
  // Text column: key[k] is the text coded k + 1. Empty for numbers.
  std::vector<std::string> key;
};

struct CsvTable {
  std::vector<CsvColumn> columns;
  int rows = 0;
  // Row-major: the value of column c in row r at r * columns.size() + c.
  std::vector<double> values;
  bool semicolons = false;  // separated by ";", with a decimal comma
};

enum class CsvStatus {
  ok,
  empty,               // no header line
  binary,              // a byte that no text holds (line)
  ragged,              // a record with another number of fields (line, fields; column: the names')
  not_a_number,        // text in a column of numbers (line, column, text)
  open_quote,          // a quoted field not closed before the end (line)
  no_letter,           // a name with no letter in it (column)
  duplicate_name,      // a name that two columns have (column, text)
  too_many_variables,  // more columns than the reader takes
  no_memory,
};

struct CsvOutcome {
  CsvStatus status = CsvStatus::ok;
  CsvTable table;    // ok only
  int line = 0;      // the line, from 1, where the faulty record begins
  int column = 0;    // the column, from 1
  int fields = 0;    // ragged: the fields the record has
  std::string text;  // not_a_number: the cell; duplicate_name: the name
  std::string name;  // not_a_number: the column's name
};

// max_columns: the most columns taken (200 under the limits).
[[nodiscard]] CsvOutcome read_csv(std::string_view bytes, int max_columns);

// The label a column name maps to before repeats are told apart; none
// when the name holds no letter.
[[nodiscard]] std::optional<VariableLabel> csv_label(std::string_view name);

// Whether a file name is that of a comma-separated file: it ends in ".csv"
// in either case.
[[nodiscard]] bool is_csv_name(std::string_view name);
