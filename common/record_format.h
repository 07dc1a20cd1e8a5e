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
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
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

// One item of a parsed layout. A group's items follow it in the layout's
// item array, up to (not including) group_end. A literal is the text
// between its quotes as written: a doubled quote in it stands for one.
struct LayoutItem {
  enum class Type { literal, blanks, integer, fixed, exponent, general, text, slash, group };
  Type type = Type::literal;
  int repeat = 1;     // nX: the blanks; value items and groups: the count
  int width = 0;      // w; 0 for a bare A (the value in its own length)
  int decimals = 0;   // d
  char letter = 'E';  // exponent letter of E and D items
  std::string_view literal;
  int group_end = 0;  // group: the index after its last item
};

// The most items a layout holds, a group's own items counted.
constexpr int kMaxLayoutItems = 80;

// A parsed layout: a fixed array of items, so that it can be built while
// compiling and needs no memory while the program runs. Literals point
// into the notation, which must outlive the layout (a literal in the
// source always does).
struct Layout {
  std::array<LayoutItem, kMaxLayoutItems> items{};
  int count = 0;
  bool keep_open = false;  // the layout ends with "$"

  constexpr std::span<const LayoutItem> item_span() const {
    return std::span<const LayoutItem>(items).first(static_cast<std::size_t>(count));
  }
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
  Layout& layout;
  std::size_t pos = 0;
  bool ended = false;  // END was read: nothing may follow

  constexpr void skip_blanks() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  constexpr bool at_end() {
    skip_blanks();
    return pos >= s.size();
  }
  constexpr char peek() const { return pos < s.size() ? upper(s[pos]) : '\0'; }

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
    const int n = number();
    if (n < 0) bad_layout(s, pos, why);
    return n;
  }

  constexpr bool at_end_keyword() const {
    return pos + 2 < s.size() && upper(s[pos]) == 'E' && upper(s[pos + 1]) == 'N' &&
           upper(s[pos + 2]) == 'D';
  }

  // Appends an item; its index.
  constexpr int push(const LayoutItem& item) {
    if (layout.count == kMaxLayoutItems) bad_layout(s, pos, "too many items");
    layout.items[static_cast<std::size_t>(layout.count)] = item;
    return layout.count++;
  }

  // Items up to the end of the notation (depth 0) or the closing
  // parenthesis; whether any was read.
  constexpr bool list(int depth) {
    const int first = layout.count;
    bool need_item = true;     // after a comma (or at the start) an item must follow
    bool after_slash = false;  // after a slash an item or a comma may follow
    for (;;) {
      if (at_end()) {
        if (depth > 0) bad_layout(s, pos, "missing )");
        if (need_item && layout.count > first) bad_layout(s, pos, "item expected");
        return layout.count > first;
      }
      const char c = peek();
      if (c == ')') {
        if (depth == 0) bad_layout(s, pos, "unmatched )");
        if (need_item) bad_layout(s, pos, "item expected");
        ++pos;
        return layout.count > first;
      }
      if (c == ',') {
        if (need_item) bad_layout(s, pos, "item expected");
        ++pos;
        need_item = true;
        after_slash = false;
        continue;
      }
      if (ended || (layout.keep_open && !at_end_keyword())) {
        bad_layout(s, pos, "item after $ or END");
      }
      if (c == '/') {  // a slash separates by itself, with or without commas
        ++pos;
        LayoutItem slash;
        slash.type = LayoutItem::Type::slash;
        push(slash);
        need_item = false;
        after_slash = true;
        continue;
      }
      if (!need_item && !after_slash) bad_layout(s, pos, "comma expected");
      item(depth);
      need_item = false;
      after_slash = false;
    }
  }

  constexpr void literal() {
    const std::size_t start = pos;
    ++pos;
    for (;;) {
      if (pos >= s.size()) bad_layout(s, start, "unterminated literal");
      if (s[pos] == '"') {
        if (pos + 1 < s.size() && s[pos + 1] == '"') {
          pos += 2;
          continue;
        }
        break;
      }
      ++pos;
    }
    LayoutItem text;
    text.type = LayoutItem::Type::literal;
    text.literal = s.substr(start + 1, pos - start - 1);
    ++pos;
    push(text);
  }

  constexpr void item(int depth) {
    const std::size_t start = pos;
    char c = peek();
    if (c == '"') return literal();
    if (c == '$') {
      if (depth > 0) bad_layout(s, pos, "$ inside a group");
      ++pos;
      layout.keep_open = true;
      return;
    }
    if (at_end_keyword()) {
      if (depth > 0) bad_layout(s, pos, "END inside a group");
      pos += 3;
      ended = true;
      return;
    }
    const int count = number();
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
        for (int i = 1; i < item.repeat; ++i) push(item);
        item.repeat = 1;
        break;
      case '(': {
        ++pos;
        item.type = LayoutItem::Type::group;
        const int group = push(item);
        if (!list(depth + 1)) bad_layout(s, start, "empty group");
        layout.items[static_cast<std::size_t>(group)].group_end = layout.count;
        return;
      }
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
        item.width == 0) {
      bad_layout(s, start, "width of 0");
    }
    push(item);
  }
};

constexpr Layout parse(std::string_view notation) {
  Layout layout;
  Parser parser{notation, layout};
  parser.list(0);
  return layout;
}

}  // namespace layout_notation

// Whether a notation parsed, and if not what is wrong at which column.
struct LayoutStatus {
  bool ok = true;
  const char* why = "";
  std::size_t at = 0;
};

// The same parse at run time, for the tests and the fuzz targets that try
// notations of their own: the status says whether the notation was well
// formed; on a fault `layout` is left empty. The programs parse every
// layout while compiling (LayoutText).
[[nodiscard]] LayoutStatus parse_layout(std::string_view notation, Layout& layout);
// A notation known to be well formed; a malformed one aborts.
Layout parse_layout(std::string_view notation);

// A layout written in the source, parsed once while compiling: a malformed
// notation fails the build, with every compiler.
class LayoutText {
 public:
  consteval LayoutText(const char* notation)
      : notation_(notation), layout_(layout_notation::parse(notation)) {}
  // Named message constants held as string views are parsed the same way.
  consteval LayoutText(std::string_view notation)
      : notation_(notation), layout_(layout_notation::parse(notation)) {}
  constexpr std::string_view notation() const { return notation_; }
  constexpr const Layout& layout() const { return layout_; }
  // The same layout with the width of every I item whose width is `from`
  // set to `to` (a count's field widened to fit it).
  constexpr LayoutText with_integer_width(int from, int to) const {
    LayoutText copy = *this;
    for (LayoutItem& item : copy.layout_.items) {
      if (item.type == LayoutItem::Type::integer && item.width == from) item.width = to;
    }
    return copy;
  }

 private:
  std::string_view notation_;
  Layout layout_;
};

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
std::optional<double> read_number_field(std::string_view field);
