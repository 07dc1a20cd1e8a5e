// Fuzz target: the CSV reader on arbitrary bytes. Whatever it accepts must
// be a whole table (a value for every row and column, labels that obey the
// label rule and differ, text codes within their keys, no NaN), and
// writing that table out again and reading it back must give the very same
// table, so that a cell read wrongly is found as surely as a crash.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/label.h"
#include "common/system_file.h"
#include "stratafit/data/csv_table.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "CSV reader: %s\n", what);
  std::abort();
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The table as a comma-separated file: names and texts quoted, numbers
// with 17 significant digits, missing values as NA.
std::string written(const CsvTable& table) {
  std::string out;
  const std::size_t width = table.columns.size();
  for (std::size_t c = 0; c < width; ++c) {
    if (c > 0) out += ',';
    out += quoted(table.columns[c].name);
  }
  out += '\n';
  for (int r = 0; r < table.rows; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      if (c > 0) out += ',';
      const double v = table.values[static_cast<std::size_t>(r) * width + c];
      // NA rather than an empty cell: a file of one column would otherwise
      // have empty lines, which the reader passes over.
      if (v == kMissingValue) {
        out += "NA";
        continue;
      }
      const CsvColumn& column = table.columns[c];
      if (!column.key.empty()) {
        out += quoted(column.key[static_cast<std::size_t>(v) - 1]);
      } else {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        out += buffer;
      }
    }
    out += '\n';
  }
  return out;
}

void check_table(const CsvTable& table) {
  const std::size_t width = table.columns.size();
  if (width == 0) fail("no columns");
  if (table.values.size() != static_cast<std::size_t>(table.rows) * width) fail("ragged store");
  for (std::size_t c = 0; c < width; ++c) {
    const VariableLabel& label = table.columns[c].label;
    std::string text;
    for (const char ch : label) {
      if (ch != ' ') text += ch;
    }
    if (!check_label(text, LabelRule::stratafit).valid) fail("a label breaks the rule");
    for (std::size_t d = 0; d < c; ++d) {
      if (same_label(label, table.columns[d].label)) fail("two labels alike");
    }
  }
  for (std::size_t i = 0; i < table.values.size(); ++i) {
    const double v = table.values[i];
    if (std::isnan(v) || std::isinf(v)) fail("a value that is no number");
    const CsvColumn& column = table.columns[i % width];
    if (v == kMissingValue || column.key.empty()) continue;
    if (v < 1 || v > static_cast<double>(column.key.size()) || std::trunc(v) != v) {
      fail("a text code outside its key");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CsvOutcome outcome = read_csv(bytes, 200);
  if (outcome.status != CsvStatus::ok) {
    if (!outcome.table.values.empty()) fail("a refused file left a table");
    return 0;
  }
  const CsvTable& table = outcome.table;
  check_table(table);
  // A decimal comma file is written back with points and commas.
  const CsvOutcome again = read_csv(written(table), 200);
  if (again.status != CsvStatus::ok) fail("the table written out is refused");
  const CsvTable& back = again.table;
  if (back.rows != table.rows || back.columns.size() != table.columns.size()) fail("shape");
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (back.columns[c].name != table.columns[c].name) fail("name");
    if (!same_label(back.columns[c].label, table.columns[c].label)) fail("label");
  }
  for (std::size_t i = 0; i < table.values.size(); ++i) {
    const CsvColumn& column = table.columns[i % table.columns.size()];
    const double v = table.values[i];
    const double w = back.values[i];
    if (v == kMissingValue || w == kMissingValue) {
      if (v != w) fail("a missing value");
      continue;
    }
    if (column.key.empty() != back.columns[i % table.columns.size()].key.empty()) {
      // A text column whose texts all read as numbers becomes numbers.
      continue;
    }
    if (column.key.empty()
            ? v != w
            : column.key[static_cast<std::size_t>(v) - 1] !=
                  back.columns[i % table.columns.size()].key[static_cast<std::size_t>(w) - 1]) {
      fail("a value changed");
    }
  }
  return 0;
}
