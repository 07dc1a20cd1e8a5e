#include "stratafit/data/csv_table.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/system_file.h"

namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Bytes that no text file holds: the control characters other than tab,
// line feed, form feed and carriage return, and DEL.
bool is_binary(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_missing_text(std::string_view s) { return s.empty() || s == "NA" || s == "."; }

// A decimal number, with an optional sign, written out in full: no
// infinity, NaN or hexadecimal, and nothing after it. With a decimal comma
// a comma stands for the point.
std::optional<double> parse_number(std::string_view s, bool decimal_comma) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const char c = s.front();
  if (!is_digit(static_cast<unsigned char>(c)) && c != '.' && !(decimal_comma && c == ',')) {
    return std::nullopt;
  }
  std::string copy;
  if (decimal_comma && s.find(',') != std::string_view::npos) {
    copy.assign(s);
    std::replace(copy.begin(), copy.end(), ',', '.');
    s = copy;
  }
  double v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return negative ? -v : v;
}

// Splits the bytes into records of fields. Quoted fields lose their
// quotes, and a doubled quote inside one becomes one quote.
class RecordReader {
 public:
  RecordReader(std::string_view bytes, char separator) : bytes_(bytes), separator_(separator) {}

  // The next record that is not an empty line; false at the end. On a
  // fault, false with fault() set.
  bool next(std::vector<std::string_view>& fields) {
    for (;;) {
      if (at_ >= bytes_.size()) return false;
      start_line_ = line_;
      if (bytes_[at_] == '\n' ||
          (bytes_[at_] == '\r' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '\n')) {
        skip_line_end();
        continue;
      }
      return read_record(fields);
    }
  }
  CsvStatus fault() const { return fault_; }
  int line() const { return start_line_; }

 private:
  void skip_line_end() {
    if (bytes_[at_] == '\r') ++at_;
    ++at_;
    ++line_;
  }

  bool read_record(std::vector<std::string_view>& fields) {
    fields.clear();
    scratch_used_ = 0;
    for (;;) {
      std::string_view field;
      if (!read_field(field)) return false;
      fields.push_back(field);
      if (at_ >= bytes_.size()) return true;
      const char c = bytes_[at_];
      if (c == separator_) {
        ++at_;
        if (at_ >= bytes_.size()) {
          fields.emplace_back();  // a record that ends in a separator
          return true;
        }
        continue;
      }
      // The end of the line (a lone CR ends it too).
      if (c == '\r' && (at_ + 1 >= bytes_.size() || bytes_[at_ + 1] != '\n')) {
        ++at_;
        ++line_;
        return true;
      }
      skip_line_end();
      return true;
    }
  }

  bool read_field(std::string_view& field) {
    std::size_t start = at_;
    while (start < bytes_.size() && is_blank(bytes_[start])) ++start;
    if (start < bytes_.size() && bytes_[start] == '"') return read_quoted(start + 1, field);
    std::size_t end = at_;
    while (end < bytes_.size()) {
      const char c = bytes_[end];
      if (c == separator_ || c == '\n' || c == '\r') break;
      if (is_binary(static_cast<unsigned char>(c))) return fail(CsvStatus::binary);
      ++end;
    }
    field = trim(bytes_.substr(at_, end - at_));
    at_ = end;
    return true;
  }

  // From just after the opening quote. A field without doubled quotes is a
  // view of the bytes; one with them is unescaped into scratch space that
  // lasts until the next record.
  bool read_quoted(std::size_t from, std::string_view& field) {
    std::string* text = nullptr;
    std::size_t piece = from;
    std::size_t i = from;
    for (;;) {
      if (i >= bytes_.size()) return fail(CsvStatus::open_quote);
      const char c = bytes_[i];
      if (c == '"') {
        if (i + 1 < bytes_.size() && bytes_[i + 1] == '"') {
          if (text == nullptr) text = &scratch_text();
          text->append(bytes_.substr(piece, i + 1 - piece));
          i += 2;
          piece = i;
          continue;
        }
        break;
      }
      if (c == '\n') ++line_;
      if (is_binary(static_cast<unsigned char>(c))) return fail(CsvStatus::binary);
      ++i;
    }
    if (text != nullptr) {
      text->append(bytes_.substr(piece, i - piece));
      field = *text;
    } else {
      field = bytes_.substr(from, i - from);
    }
    // Blanks after the closing quote are passed over; other text there is
    // kept with the field, as a spreadsheet would show it.
    at_ = i + 1;
    std::size_t end = at_;
    while (end < bytes_.size() && bytes_[end] != separator_ && bytes_[end] != '\n' &&
           bytes_[end] != '\r') {
      if (is_binary(static_cast<unsigned char>(bytes_[end]))) return fail(CsvStatus::binary);
      ++end;
    }
    const std::string_view rest = trim(bytes_.substr(at_, end - at_));
    if (!rest.empty()) {
      std::string& joined = scratch_text();
      joined.assign(field);
      joined.append(rest);
      field = joined;
    }
    at_ = end;
    return true;
  }

  std::string& scratch_text() {
    if (scratch_used_ == scratch_.size()) scratch_.emplace_back();
    std::string& s = scratch_[scratch_used_++];
    s.clear();
    return s;
  }

  bool fail(CsvStatus status) {
    fault_ = status;
    return false;
  }

  std::string_view bytes_;
  char separator_;
  std::size_t at_ = 0;
  int line_ = 1;
  int start_line_ = 1;
  CsvStatus fault_ = CsvStatus::ok;
  // Unescaped fields of the current record; a deque, so that a view of one
  // stays valid while others are added.
  std::deque<std::string> scratch_;
  std::size_t scratch_used_ = 0;
};

// The separator: ";" when the header line has semicolons and no comma
// outside quotes, else ",".
char find_separator(std::string_view bytes) {
  bool quoted = false;
  bool semicolon = false;
  for (const char c : bytes) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') return ',';
    if (c == ';') semicolon = true;
  }
  return semicolon ? ';' : ',';
}

struct ColumnState {
  enum class Kind { unknown, numbers, texts } kind = Kind::unknown;
  std::unordered_map<std::string, int> texts;  // text -> its number in order of first use
};

CsvOutcome fault_at(CsvStatus status, int line, int column = 0, std::string text = {}) {
  CsvOutcome outcome;
  outcome.status = status;
  outcome.line = line;
  outcome.column = column;
  outcome.text = std::move(text);
  return outcome;
}

// Names the columns from the header's fields.
std::optional<CsvOutcome> name_columns(const std::vector<std::string_view>& names,
                                       std::vector<CsvColumn>& columns) {
  std::unordered_map<std::string_view, int> seen;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const int column = static_cast<int>(c) + 1;
    if (!seen.emplace(names[c], column).second) {
      return fault_at(CsvStatus::duplicate_name, 1, column, std::string(names[c]));
    }
    const std::optional<VariableLabel> label = csv_label(names[c]);
    if (!label) return fault_at(CsvStatus::no_letter, 1, column, std::string(names[c]));
    CsvColumn& out = columns.emplace_back();
    out.name = std::string(names[c]);
    out.label = *label;
    const auto taken = [&](const VariableLabel& l) {
      return std::any_of(columns.begin(), columns.end() - 1,
                         [&](const CsvColumn& other) { return same_label(other.label, l); });
    };
    if (!taken(out.label)) continue;
    std::string name;
    for (const char ch : out.label) {
      if (ch != ' ') name += ch;
    }
    for (int k = 2;; ++k) {
      const std::string digits = std::to_string(k);
      const std::string text =
          name.substr(0, std::min(name.size(), kLabelNameWidth - digits.size())) + digits;
      const VariableLabel candidate = label_form(text, static_cast<int>(text.size()));
      if (!taken(candidate)) {
        out.label = candidate;
        break;
      }
    }
  }
  return std::nullopt;
}

// The texts of a column in byte order, each cell's provisional number
// replaced by its place in that order (from 1).
void code_texts(CsvTable& table, std::size_t c, ColumnState& state) {
  std::vector<std::pair<std::string, int>> texts(state.texts.begin(), state.texts.end());
  std::sort(texts.begin(), texts.end());
  std::vector<double> code(texts.size());
  CsvColumn& column = table.columns[c];
  for (std::size_t k = 0; k < texts.size(); ++k) {
    code[static_cast<std::size_t>(texts[k].second)] = static_cast<double>(k + 1);
    column.key.push_back(std::move(texts[k].first));
  }
  const std::size_t width = table.columns.size();
  for (std::size_t at = c; at < table.values.size(); at += width) {
    double& v = table.values[at];
    if (v != kMissingValue) v = code[static_cast<std::size_t>(v)];
  }
}

CsvOutcome read_csv_unguarded(std::string_view bytes, int max_columns) {
  // A UTF-8 byte-order mark, and a DOS end-of-file mark at the very end.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);

  const char separator = find_separator(bytes);
  const bool decimal_comma = separator == ';';
  RecordReader reader(bytes, separator);
  std::vector<std::string_view> fields;
  if (!reader.next(fields)) {
    if (reader.fault() != CsvStatus::ok) return fault_at(reader.fault(), reader.line());
    return fault_at(CsvStatus::empty, 0);
  }
  if (fields.size() > static_cast<std::size_t>(max_columns)) {
    return fault_at(CsvStatus::too_many_variables, reader.line());
  }

  CsvOutcome outcome;
  CsvTable& table = outcome.table;
  table.semicolons = decimal_comma;
  if (std::optional<CsvOutcome> fault = name_columns(fields, table.columns)) return *fault;
  const std::size_t width = table.columns.size();
  std::vector<ColumnState> states(width);
  // As many records as lines, at most: the store is taken once.
  const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  table.values.reserve((lines + 1) * width);

  while (reader.next(fields)) {
    if (fields.size() != width) {
      CsvOutcome ragged = fault_at(CsvStatus::ragged, reader.line());
      ragged.fields = static_cast<int>(fields.size());
      ragged.column = static_cast<int>(width);
      return ragged;
    }
    for (std::size_t c = 0; c < width; ++c) {
      const std::string_view cell = fields[c];
      ColumnState& state = states[c];
      if (is_missing_text(cell)) {
        table.values.push_back(kMissingValue);
        continue;
      }
      if (state.kind != ColumnState::Kind::texts) {
        if (const std::optional<double> value = parse_number(trim(cell), decimal_comma)) {
          state.kind = ColumnState::Kind::numbers;
          table.values.push_back(*value);
          continue;
        }
      }
      if (state.kind == ColumnState::Kind::numbers) {
        CsvOutcome fault = fault_at(CsvStatus::not_a_number, reader.line(), static_cast<int>(c) + 1,
                                    std::string(cell));
        fault.name = table.columns[c].name;
        return fault;
      }
      state.kind = ColumnState::Kind::texts;
      const auto [at, added] =
          state.texts.try_emplace(std::string(cell), static_cast<int>(state.texts.size()));
      table.values.push_back(static_cast<double>(at->second));
    }
    ++table.rows;
  }
  if (reader.fault() != CsvStatus::ok) return fault_at(reader.fault(), reader.line());
  for (std::size_t c = 0; c < width; ++c) {
    if (states[c].kind == ColumnState::Kind::texts) code_texts(table, c, states[c]);
  }
  return outcome;
}

}  // namespace

std::optional<VariableLabel> csv_label(std::string_view name) {
  std::string text;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (text.size() == static_cast<std::size_t>(kLabelNameWidth)) break;
    if (is_letter(c)) {
      text += upper_char(ch);
    } else if (text.empty() || (c >= 0x80 && c < 0xC0)) {
      // Nothing before the first letter; a character of several UTF-8
      // bytes counts once.
      continue;
    } else if (is_digit(c) || c == '_') {
      text += ch;
    } else {
      text += '_';
    }
  }
  if (text.empty()) return std::nullopt;
  return label_form(text, static_cast<int>(text.size()));
}

bool is_csv_name(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view end = name.substr(name.size() - 4);
  return end == ".csv" || end == ".CSV";
}

CsvOutcome read_csv(std::string_view bytes, int max_columns) {
  try {
    return read_csv_unguarded(bytes, max_columns);
  } catch (const std::bad_alloc&) {
    return fault_at(CsvStatus::no_memory, 0);
  }
}
