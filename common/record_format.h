// Record layouts in the field notation ("text", nX, Iw, Fw.d, Ew.d, Dw.d,
// Gw.d, Aw, A, nA1, /, n( ... ), $, END) and the editing of values into
// text. Every message, prompt and report line of both programs is a layout;
// this module turns a layout and its values into records. Writing records
// to a console, printer or file is the unit module's business.
//
// Notation accepted by parse_layout: items separated by commas, blanks
// between items ignored; a literal is enclosed in double quotes and a
// doubled quote inside it stands for one quote; a repeat count may stand
// before a value item (15I4, 3F10.4, 12A1) or a parenthesised group
// (5(3X,12A1)); "$" may only be the last item; a trailing END is optional
// because every layout ends with one.
#pragma once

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

// A parsed layout. Layouts are constant data: a malformed notation is a
// programming error and aborts.
struct Layout {
  std::vector<LayoutItem> items;
  bool keep_open = false;  // the layout ends with "$"
};

Layout parse_layout(std::string_view notation);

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
bool read_number_field(std::string_view field, double& value);
