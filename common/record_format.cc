// Record layouts: parsing the field notation, walking a layout with its
// values, and the editing of numbers and texts into fields.
#include "common/record_format.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

void append_chars(FieldValues& values, std::string_view text) {
  for (char c : text) values.emplace_back(c);
}

// ---------------------------------------------------------------------------
// Parsing the notation

Layout parse_layout(std::string_view notation) {
  Layout layout;
  const LayoutStatus status = parse_layout(notation, layout);
  if (!status.ok) {
    std::fprintf(stderr, "malformed record layout (%s at column %zu): %.*s\n", status.why,
                 status.at + 1, static_cast<int>(notation.size()), notation.data());
    std::abort();
  }
  return layout;
}

LayoutStatus parse_layout(std::string_view notation, Layout& layout) {
  // The parser stops at the first fault by throwing; the fault never leaves
  // this function.
  try {
    layout = layout_notation::parse(notation);
    return {};
  } catch (const layout_notation::Fault& fault) {
    layout = Layout{};
    return {false, fault.why, fault.at};
  }
}

// ---------------------------------------------------------------------------
// Exact decimal values and rounding

namespace {

using layout_notation::is_digit;
using layout_notation::upper;

// |v| = 0.d1 d2 d3 ... x 10^exponent with d1 != 0; no digits for zero.
struct Decimal {
  std::string digits;
  int exponent = 0;
  bool zero() const { return digits.empty(); }
};

// The exact decimal expansion of a finite non-negative double. A double with
// binary exponent e (a = m * 2^e, 0.5 <= m < 1) has at most 53 - e binary
// places after the point, and as many decimal places, so printing that many
// decimals is exact (never more than 1074).
Decimal exact_decimal(double a) {
  Decimal x;
  if (a == 0.0) return x;
  int e2 = 0;
  std::frexp(a, &e2);
  int places = std::clamp(53 - e2, 0, 1074);
  char buffer[1500];
  int n = std::snprintf(buffer, sizeof buffer, "%.*f", places, a);
  if (n <= 0 || n >= static_cast<int>(sizeof buffer)) return x;  // cannot happen
  std::string_view text(buffer, static_cast<std::size_t>(n));
  std::size_t point = text.find('.');
  std::string_view int_part = text.substr(0, point);
  std::string all(int_part);
  if (point != std::string_view::npos) all += text.substr(point + 1);
  std::size_t lead = all.find_first_not_of('0');
  if (lead == std::string::npos) return x;
  std::size_t last = all.find_last_not_of('0');
  x.digits = all.substr(lead, last - lead + 1);
  x.exponent = static_cast<int>(int_part.size()) - static_cast<int>(lead);
  return x;
}

// Keeps n significant digits; the digit after them decides, and since the
// expansion is exact, "5" there (a tie or more) rounds away from zero.
Decimal round_digits(Decimal x, int n) {
  if (x.zero() || static_cast<int>(x.digits.size()) <= n) return x;
  if (n < 0) return Decimal{};
  bool up = x.digits[static_cast<std::size_t>(n)] >= '5';
  x.digits.resize(static_cast<std::size_t>(n));
  if (up) {
    int i = n - 1;
    while (i >= 0 && x.digits[static_cast<std::size_t>(i)] == '9') {
      x.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      x.digits.insert(x.digits.begin(), '1');
      ++x.exponent;
    } else {
      ++x.digits[static_cast<std::size_t>(i)];
    }
  }
  std::size_t last = x.digits.find_last_not_of('0');
  if (last == std::string::npos) return Decimal{};
  x.digits.resize(last + 1);
  return x;
}

// The digit of place value 10^place.
char digit_at(const Decimal& x, int place) {
  int index = x.exponent - 1 - place;
  if (index < 0 || index >= static_cast<int>(x.digits.size())) return '0';
  return x.digits[static_cast<std::size_t>(index)];
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

std::string right_align(const std::string& text, int w) {
  if (w < 0) return std::string();
  if (static_cast<int>(text.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Number editing

std::string edit_integer(std::int64_t value, int w) {
  return right_align(std::to_string(value), w);
}

std::string edit_fixed(double value, int w, int d) {
  if (!std::isfinite(value)) return stars(w);
  d = std::max(d, 0);
  Decimal x = exact_decimal(std::fabs(value));
  x = round_digits(x, x.exponent + d);
  std::string text;
  if (value < 0 && !x.zero()) text += '-';
  for (int place = x.exponent - 1; place >= 0; --place) text += digit_at(x, place);
  if (d == 0 && x.exponent <= 0) text += '0';  // zero (its exponent is 0) or below 1
  text += '.';
  for (int place = -1; place >= -d; --place) text += digit_at(x, place);
  return right_align(text, w);
}

namespace {

std::string exponent_text(const Decimal& r, bool negative, int d, char letter) {
  int k = r.zero() ? 0 : r.exponent;
  std::string text;
  if (negative && !r.zero()) text += '-';
  text += '.';
  for (int i = 0; i < d; ++i)
    text += i < static_cast<int>(r.digits.size()) ? r.digits[static_cast<std::size_t>(i)] : '0';
  int magnitude = k < 0 ? -k : k;
  if (magnitude <= 99) text += letter;
  text += k < 0 ? '-' : '+';
  if (magnitude >= 100) text += static_cast<char>('0' + magnitude / 100 % 10);
  text += static_cast<char>('0' + magnitude / 10 % 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

}  // namespace

std::string edit_exponent(double value, int w, int d, char letter) {
  if (!std::isfinite(value)) return stars(w);
  d = std::max(d, 1);
  Decimal r = round_digits(exact_decimal(std::fabs(value)), d);
  return right_align(exponent_text(r, value < 0, d, letter), w);
}

std::string edit_general(double value, int w, int d) {
  if (!std::isfinite(value)) return stars(w);
  d = std::max(d, 1);
  int k = 0;
  int decimals = d - 1;  // zero: F(w-4).(d-1)
  Decimal r = round_digits(exact_decimal(std::fabs(value)), d);
  if (!r.zero()) {
    k = r.exponent;
    if (k < 0 || k > d) return edit_exponent(value, w, d);
    decimals = d - k;
  }
  std::string fixed = edit_fixed(value, w - 4, decimals);
  if (w < 4 || (!fixed.empty() && fixed[0] == '*')) return stars(w);
  return fixed + "    ";
}

// ---------------------------------------------------------------------------
// Laying out records

namespace {

bool has_value_items(std::span<const LayoutItem> items) {
  return std::any_of(items.begin(), items.end(), [](const LayoutItem& item) {
    using Type = LayoutItem::Type;
    return item.type == Type::integer || item.type == Type::fixed || item.type == Type::exponent ||
           item.type == Type::general || item.type == Type::text;
  });
}

// A literal as written, each doubled quote turned into one.
void append_literal(std::string& record, std::string_view literal) {
  for (std::size_t i = 0; i < literal.size(); ++i) {
    record += literal[i];
    if (literal[i] == '"' && i + 1 < literal.size() && literal[i + 1] == '"') ++i;
  }
}

double real_of(const FieldValue& v) {
  return v.kind == FieldValue::Kind::integer ? static_cast<double>(v.integer) : v.real;
}

std::string edit_value(const LayoutItem& item, const FieldValue& v) {
  using Type = LayoutItem::Type;
  if (item.type == Type::text) {
    if (v.kind != FieldValue::Kind::text) return stars(item.width == 0 ? 1 : item.width);
    if (item.width == 0) return v.text;
    std::size_t w = static_cast<std::size_t>(item.width);
    if (v.text.size() >= w) return v.text.substr(0, w);
    return std::string(w - v.text.size(), ' ') + v.text;
  }
  if (v.kind == FieldValue::Kind::text) return stars(item.width);
  switch (item.type) {
    case Type::integer: {
      if (v.kind == FieldValue::Kind::integer) return edit_integer(v.integer, item.width);
      // A real is truncated; one outside the 64-bit range does not fit.
      double t = std::trunc(v.real);
      if (!(t > -9.2e18 && t < 9.2e18)) return stars(item.width);
      return edit_integer(static_cast<std::int64_t>(t), item.width);
    }
    case Type::fixed:
      return edit_fixed(real_of(v), item.width, item.decimals);
    case Type::exponent:
      return edit_exponent(real_of(v), item.width, item.decimals, item.letter);
    case Type::general:
      return edit_general(real_of(v), item.width, item.decimals);
    default:
      return std::string();
  }
}

struct Walker {
  std::span<const LayoutItem> items;
  std::span<const FieldValue> values;
  std::size_t next = 0;
  std::string record;
  std::vector<std::string> lines;

  // Items first .. end - 1, a group's items inside it. False when the
  // values ran out at a value item (output stops there).
  bool run(std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      const LayoutItem& item = items[i];
      switch (item.type) {
        case LayoutItem::Type::literal:
          append_literal(record, item.literal);
          break;
        case LayoutItem::Type::blanks:
          record.append(static_cast<std::size_t>(item.repeat), ' ');
          break;
        case LayoutItem::Type::slash:
          lines.push_back(std::move(record));
          record.clear();
          break;
        case LayoutItem::Type::group: {
          const auto group_end = static_cast<std::size_t>(item.group_end);
          for (int r = 0; r < item.repeat; ++r)
            if (!run(i + 1, group_end)) return false;
          i = group_end - 1;
          break;
        }
        default:
          for (int r = 0; r < item.repeat; ++r) {
            if (next >= values.size()) return false;
            record += edit_value(item, values[next++]);
          }
          break;
      }
    }
    return true;
  }
};

}  // namespace

Records format_records(const Layout& layout, std::span<const FieldValue> values) {
  Walker walker;
  walker.items = layout.item_span();
  walker.values = values;
  const std::size_t end = walker.items.size();
  bool reached_end = walker.run(0, end);
  if (has_value_items(walker.items)) {
    // Values left over: a new record from the last outermost group, or
    // from the beginning when the layout has no group.
    std::size_t restart = 0;
    for (std::size_t i = 0; i < end;) {
      const LayoutItem& item = walker.items[i];
      if (item.type == LayoutItem::Type::group) {
        restart = i;
        i = static_cast<std::size_t>(item.group_end);
      } else {
        ++i;
      }
    }
    while (reached_end && walker.next < values.size()) {
      const std::size_t before = walker.next;
      walker.lines.push_back(std::move(walker.record));
      walker.record.clear();
      reached_end = walker.run(restart, end);
      if (walker.next == before) break;  // the repeated part takes no values
    }
  }
  walker.lines.push_back(std::move(walker.record));
  Records records;
  records.lines = std::move(walker.lines);
  records.keep_open = layout.keep_open && reached_end;
  return records;
}

// ---------------------------------------------------------------------------
// Reading a numeric field

namespace {

// For a normalised number text ([-]digits[.digits][e[+-]digits], at least one
// mantissa digit): the decimal exponent k of its value as 0.d x 10^k, d != 0,
// saturated; 0 for a zero mantissa.
long decimal_magnitude(const std::string& number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  long k = 0;
  bool seen_point = false, seen_nonzero = false;
  for (; i < number.size() && number[i] != 'e'; ++i) {
    char c = number[i];
    if (c == '.') {
      seen_point = true;
    } else if (!seen_nonzero) {
      if (c != '0') {
        seen_nonzero = true;
        if (!seen_point) ++k;
      } else if (seen_point) {
        --k;
      }
    } else if (!seen_point) {
      ++k;
    }
  }
  if (!seen_nonzero) return 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    long e = 0;
    for (; i < number.size(); ++i) e = std::min(e * 10 + (number[i] - '0'), 100000000L);
    k += negative ? -e : e;
  }
  return k;
}

}  // namespace

std::optional<double> read_number_field(std::string_view field) {
  // Blanks anywhere are ignored (BN); the rest must be a number.
  std::string text;
  for (char c : field)
    if (c != ' ') text += c;
  if (text.empty()) return 0.0;
  std::size_t i = 0;
  std::string number;  // normalised for from_chars: no '+', exponent letter 'e'
  if (text[i] == '+' || text[i] == '-') {
    if (text[i] == '-') number += '-';
    ++i;
  }
  int mantissa_digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (is_digit(c)) {
      ++mantissa_digits;
      number += c;
    } else if (c == '.' && !point) {
      point = true;
      number += c;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size()) {
    char c = upper(text[i]);
    if (c != 'E' && c != 'D') return std::nullopt;
    number += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    int exponent_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      number += text[i];
      ++exponent_digits;
    }
    if (exponent_digits == 0 || i < text.size()) return std::nullopt;
  }
  double result = 0.0;
  const char* first = number.data();
  const char* last = number.data() + number.size();
  auto [end, error] = std::from_chars(first, last, result);
  if (end != last) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large fails; too small reads as zero. The decimal exponent of the
    // leading non-zero digit tells which.
    if (decimal_magnitude(number) > 0) return std::nullopt;
    result = number[0] == '-' ? -0.0 : 0.0;
  } else if (error != std::errc() || !std::isfinite(result)) {
    return std::nullopt;
  }
  return result;
}
