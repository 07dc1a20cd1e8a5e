// Record layouts in the field notation ("text", nX, Iw, Fw.d, Ew.d, Dw.d,
// Gw.d, Aw, A, nA1, /, n( ... ), $, END) and the editing of values into
// text. Every message, prompt and report line of both programs is a layout;
// this module turns a layout and its values into records. Writing records
// to a console, printer or file is the unit module's business.
//
// Notation accepted by the parser: items separated by commas, blanks
// between items ignored; a literal is enclosed in double quotes and a
// doubled quote inside it stands for one quote; a repeat count may stand
// before a value item (15I4, 3F10.4, 12A1) or a parenthesised group
// (5(3X,12A1)); "$" may only be the last item; a trailing END is optional
// because every layout ends with one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One value for a layout's value item. Integers feed I items, reals feed
// F/E/D/G items, texts feed A items (an nA1 item takes n one-character
// texts). A real given to an I item is truncated; an integer given to a
// real item is converted.
struct FieldValue {
  enum class Kind { integer, real, text };
  Kind kind = Kind::integer;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;

  FieldValue(int v) : kind(Kind::integer), integer(v) {}
  FieldValue(long v) : kind(Kind::integer), integer(v) {}
  FieldValue(long long v) : kind(Kind::integer), integer(v) {}
  FieldValue(double v) : kind(Kind::real), real(v) {}
  FieldValue(const char* v) : kind(Kind::text), text(v) {}
  FieldValue(std::string_view v) : kind(Kind::text), text(v) {}
  FieldValue(const std::string& v) : kind(Kind::text), text(v) {}
  FieldValue(char c) : kind(Kind::text), text(1, c) {}
};

using FieldValues = std::vector<FieldValue>;

// Appends every character of `text` as a one-character value, for nA1 items
// (a 12-character label printed as 12A1).
void append_chars(FieldValues& values, std::string_view text);

struct LayoutItem {
  enum class Type { literal, blanks, integer, fixed, exponent, general, text, slash, group };
  Type type = Type::literal;
  int repeat = 1;       // nX: the blanks; value items and groups: the count
  int width = 0;        // w; 0 for a bare A (the value in its own length)
  int decimals = 0;     // d
  char letter = 'E';    // exponent letter of E and D items
  std::string literal;  // the text of a literal
  std::vector<LayoutItem> group;
};

// A parsed layout.
struct Layout {
  std::vector<LayoutItem> items;
  bool keep_open = false;  // the layout ends with "$"
};

namespace layout_notation {

// A malformed notation: what is wrong and the column (0-based) where.
struct Fault {
  const char* why;
  std::size_t at;
};

// Reached only on a fault; while compiling the throw makes the build fail,
// at run time parse_layout's status path catches it.
constexpr void bad_layout(std::string_view, std::size_t at, const char* why) {
  if (why != nullptr) throw Fault{why, at};
}

constexpr char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Parser {
  std::string_view s;
  std::size_t pos = 0;
  bool keep_open = false;
  bool ended = false;  // END was read: nothing may follow

  constexpr void skip_blanks() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  constexpr bool at_end() {
    skip_blanks();
    return pos >= s.size();
  }
  constexpr char peek() { return pos < s.size() ? upper(s[pos]) : '\0'; }

  // An unsigned number; -1 when no digit stands here.
  constexpr int number() {
    if (pos >= s.size() || !is_digit(s[pos])) return -1;
    long n = 0;
    while (pos < s.size() && is_digit(s[pos])) {
      n = n * 10 + (s[pos] - '0');
      if (n > 10000) bad_layout(s, pos, "number too large");
      ++pos;
    }
    return static_cast<int>(n);
  }

  constexpr int required_number(const char* why) {
    int n = number();
    if (n < 0) bad_layout(s, pos, why);
    return n;
  }

  constexpr bool at_end_keyword() {
    return pos + 2 < s.size() && upper(s[pos]) == 'E' && upper(s[pos + 1]) == 'N' &&
           upper(s[pos + 2]) == 'D';
  }

  // Items up to the end of the notation (depth 0) or the closing parenthesis.
  constexpr std::vector<LayoutItem> list(int depth) {
    std::vector<LayoutItem> items;
    bool need_item = true;     // after a comma (or at the start) an item must follow
    bool after_slash = false;  // after a slash an item or a comma may follow
    for (;;) {
      if (at_end()) {
        if (depth > 0) bad_layout(s, pos, "missing )");
        if (need_item && !items.empty()) bad_layout(s, pos, "item expected");
        return items;
      }
      char c = peek();
      if (c == ')') {
        if (depth == 0) bad_layout(s, pos, "unmatched )");
        if (need_item) bad_layout(s, pos, "item expected");
        ++pos;
        return items;
      }
      if (c == ',') {
        if (need_item) bad_layout(s, pos, "item expected");
        ++pos;
        need_item = true;
        after_slash = false;
        continue;
      }
      if (ended || (keep_open && !at_end_keyword())) bad_layout(s, pos, "item after $ or END");
      if (c == '/') {  // a slash separates by itself, with or without commas
        ++pos;
        LayoutItem item;
        item.type = LayoutItem::Type::slash;
        items.push_back(item);
        need_item = false;
        after_slash = true;
        continue;
      }
      if (!need_item && !after_slash) bad_layout(s, pos, "comma expected");
      item(items, depth);
      need_item = false;
      after_slash = false;
    }
  }

  constexpr void item(std::vector<LayoutItem>& items, int depth) {
    std::size_t start = pos;
    char c = peek();
    if (c == '"') {
      ++pos;
      LayoutItem item;
      item.type = LayoutItem::Type::literal;
      for (;;) {
        if (pos >= s.size()) bad_layout(s, start, "unterminated literal");
        if (s[pos] == '"') {
          if (pos + 1 < s.size() && s[pos + 1] == '"') {
            item.literal += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        item.literal += s[pos++];
      }
      items.push_back(std::move(item));
      return;
    }
    if (c == '$') {
      if (depth > 0) bad_layout(s, pos, "$ inside a group");
      ++pos;
      keep_open = true;
      return;
    }
    if (at_end_keyword()) {
      if (depth > 0) bad_layout(s, pos, "END inside a group");
      pos += 3;
      ended = true;
      return;
    }
    int count = number();
    if (count == 0) bad_layout(s, start, "repeat count of 0");
    skip_blanks();
    c = peek();
    LayoutItem item;
    item.repeat = count < 0 ? 1 : count;
    switch (c) {
      case 'X':
        ++pos;
        item.type = LayoutItem::Type::blanks;
        break;
      case '/':
        // "3/" stands for three slashes.
        ++pos;
        item.type = LayoutItem::Type::slash;
        for (int i = 1; i < item.repeat; ++i) items.push_back(item);
        item.repeat = 1;
        break;
      case '(':
        ++pos;
        item.type = LayoutItem::Type::group;
        item.group = list(depth + 1);
        if (item.group.empty()) bad_layout(s, start, "empty group");
        break;
      case 'I':
        ++pos;
        item.type = LayoutItem::Type::integer;
        item.width = required_number("width expected");
        break;
      case 'F':
      case 'E':
      case 'D':
      case 'G':
        ++pos;
        item.type = c == 'F'   ? LayoutItem::Type::fixed
                    : c == 'G' ? LayoutItem::Type::general
                               : LayoutItem::Type::exponent;
        item.letter = c == 'D' ? 'D' : 'E';
        item.width = required_number("width expected");
        if (pos >= s.size() || s[pos] != '.') bad_layout(s, pos, "decimals expected");
        ++pos;
        item.decimals = required_number("decimals expected");
        // E, D and G show d significant digits: at least one.
        if (c != 'F' && item.decimals == 0) bad_layout(s, pos, "no significant digits");
        break;
      case 'A':
        ++pos;
        item.type = LayoutItem::Type::text;
        item.width = std::max(0, number());
        break;
      default:
        bad_layout(s, start, "unknown item");
    }
    if ((item.type == LayoutItem::Type::integer || item.type == LayoutItem::Type::fixed ||
         item.type == LayoutItem::Type::exponent || item.type == LayoutItem::Type::general) &&
        item.width == 0)
      bad_layout(s, start, "width of 0");
    items.push_back(std::move(item));
  }
};

constexpr Layout parse(std::string_view notation) {
  Parser parser{notation};
  Layout layout;
  layout.items = parser.list(0);
  layout.keep_open = parser.keep_open;
  return layout;
}

}  // namespace layout_notation

// Whether a notation parsed, and if not what is wrong at which column.
struct LayoutStatus {
  bool ok = true;
  const char* why = "";
  std::size_t at = 0;
};

// Layouts built while the program runs: the status says whether the
// notation was well formed; on a fault `layout` is left empty.
[[nodiscard]] LayoutStatus parse_layout(std::string_view notation, Layout& layout);
// A notation known to be well formed; a malformed one is a programming
// error and aborts.
Layout parse_layout(std::string_view notation);

// The notation of a layout written in the source. Its constructor parses
// the notation while compiling, so a malformed literal fails the build.
// clang with GCC's standard library cannot yet evaluate std::string in a
// constant expression, so a clang build (the fuzz targets, clang-tidy) takes
// the notation unchecked; the GCC build that every change passes checks it.
#if defined(__clang__)
#define STRATAFIT_LAYOUT_CHECKED constexpr
#define STRATAFIT_CHECK_LAYOUT(notation)
#else
#define STRATAFIT_LAYOUT_CHECKED consteval
#define STRATAFIT_CHECK_LAYOUT(notation) (void)layout_notation::parse(notation)
#endif

class LayoutText {
 public:
  STRATAFIT_LAYOUT_CHECKED LayoutText(const char* notation) : notation_(notation) {
    STRATAFIT_CHECK_LAYOUT(notation_);
  }
  // Named message constants held as string views are checked the same way.
  STRATAFIT_LAYOUT_CHECKED LayoutText(std::string_view notation) : notation_(notation) {
    STRATAFIT_CHECK_LAYOUT(notation_);
  }
  constexpr std::string_view notation() const { return notation_; }

 private:
  std::string_view notation_;
};

#undef STRATAFIT_LAYOUT_CHECKED
#undef STRATAFIT_CHECK_LAYOUT

// The records a layout produces with the given values, each record's text
// in full (its first character is the carriage-control character when the
// records go to a terminal unit). `keep_open` is true when the last record
// ends with "$".
struct Records {
  std::vector<std::string> lines;
  bool keep_open = false;
};

Records format_records(const Layout& layout, std::span<const FieldValue> values);

// Number editing, as the I, F, E, D and G items do it. Values are rounded
// correctly from their exact binary value; an exact decimal tie rounds away
// from zero. A text too wide for w columns is w asterisks.
std::string edit_integer(std::int64_t value, int w);
std::string edit_fixed(double value, int w, int d);
std::string edit_exponent(double value, int w, int d, char letter = 'E');
std::string edit_general(double value, int w, int d);

// Reads a numeric input field as BN, Fw.0 does: blanks anywhere are
// ignored; an optional sign, digits with an optional decimal point and an
// optional exponent (E or D, either case, optional sign, digits). A field
// of blanks reads as 0. Anything else (another character, a sign or an
// exponent letter without digits, a value outside the 64-bit range) fails.
[[nodiscard]] bool read_number_field(std::string_view field, double& value);
