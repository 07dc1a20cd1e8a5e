// Fuzz target: the number editing of the record formatter and the walking
// of layouts. Each input is read as a small program of cases:
// - a value (8 raw bytes, or an integer), a width and decimals for the
//   I, F, E, D and G editors; every result is checked for its width
//   (always exactly w), for asterisks exactly when the natural text does
//   not fit, and against a reference built from the exact decimal digits
//   the C library prints (rounding half away from zero), and the printed
//   text must read back within half a unit of its last digit;
// - a flat layout of random items with random values, laid out by
//   format_records and by a plain reference walker here;
// - a numeric input field for read_number_field, against strtod.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/record_format.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool empty() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint64_t bytes(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | byte();
    return v;
  }
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "formatter fault: %s\n", what.c_str());
  std::abort();
}

std::string describe(double v, int w, int d, const std::string& got, const std::string& want) {
  char text[200];
  std::snprintf(text, sizeof text, "%.17g (%a) w=%d d=%d: got [", v, v, w, d);
  return text + got + "] want [" + want + "]";
}

// The exact decimal digits of |v| (finite, non-zero) and the exponent k
// with |v| = 0.d1d2... x 10^k: glibc prints every digit exactly.
void exact_digits(double v, std::string& digits, int& k) {
  static char buffer[1200];
  std::snprintf(buffer, sizeof buffer, "%.780e", std::fabs(v));
  std::string text(buffer);
  std::size_t e = text.find('e');
  digits = text.substr(0, 1) + text.substr(2, e - 2);
  k = std::atoi(text.c_str() + e + 1) + 1;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

// Rounds digit string (value 0.digits x 10^k) to n digits, half away from
// zero. n <= 0 keeps at most a carry into a new leading digit.
void round_to(std::string& digits, int& k, int n) {
  if (static_cast<int>(digits.size()) <= n) return;
  if (n < 0) {
    digits.clear();
    return;
  }
  bool up = digits[n] >= '5';
  digits.resize(n);
  if (up) {
    int i = n - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++k;
    } else {
      ++digits[i];
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

char digit(const std::string& digits, int k, int place) {
  int index = k - 1 - place;
  return index >= 0 && index < static_cast<int>(digits.size()) ? digits[index] : '0';
}

std::string fit(const std::string& text, int w) {
  if (static_cast<int>(text.size()) > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

std::string reference_fixed_text(double v, int d) {
  std::string digits;
  int k = 0;
  if (v != 0) exact_digits(v, digits, k);
  round_to(digits, k, k + d);
  if (digits.empty()) k = 0;
  std::string text = v < 0 && !digits.empty() ? "-" : "";
  for (int place = k - 1; place >= 0; --place) text += digit(digits, k, place);
  if (d == 0 && k <= 0) text += '0';
  text += '.';
  for (int place = -1; place >= -d; --place) text += digit(digits, k, place);
  return text;
}

std::string reference_exponent_text(double v, int d, char letter) {
  std::string digits;
  int k = 0;
  if (v != 0) exact_digits(v, digits, k);
  round_to(digits, k, d);
  if (digits.empty()) k = 0;
  std::string text = v < 0 && !digits.empty() ? "-." : ".";
  for (int i = 0; i < d; ++i) text += i < static_cast<int>(digits.size()) ? digits[i] : '0';
  int magnitude = std::abs(k);
  char exponent[8];
  if (magnitude <= 99)
    std::snprintf(exponent, sizeof exponent, "%c%c%02d", letter, k < 0 ? '-' : '+', magnitude);
  else
    std::snprintf(exponent, sizeof exponent, "%c%03d", k < 0 ? '-' : '+', magnitude);
  return text + exponent;
}

// G: fixed form in w-4 columns plus four blanks when the rounded value's
// exponent k is 0..d, else the exponent form.
std::string reference_general(double v, int w, int d) {
  std::string digits;
  int k = 0;
  if (v != 0) exact_digits(v, digits, k);
  round_to(digits, k, d);
  if (digits.empty()) k = 0;
  if (!digits.empty() && (k < 0 || k > d)) return fit(reference_exponent_text(v, d, 'E'), w);
  if (w < 4) return std::string(w, '*');
  std::string fixed = fit(reference_fixed_text(v, digits.empty() ? d - 1 : d - k), w - 4);
  if (!fixed.empty() && fixed[0] == '*') return std::string(w, '*');
  return fixed + "    ";
}

// Reads an edited text back: a three-digit exponent stands without letter.
double read_back(std::string text) {
  std::size_t first = text.find_first_not_of(' ');
  text = first == std::string::npos ? "" : text.substr(first);
  std::size_t letter = text.find_first_of("ED");
  if (letter != std::string::npos) {
    text[letter] = 'e';
  } else {
    std::size_t sign = text.find_first_of("+-", 1);
    if (sign != std::string::npos) text.insert(sign, "e");
  }
  return std::strtod(text.c_str(), nullptr);
}

void check_read_back(double v, const std::string& out, double half_unit, int w, int d) {
  if (out.find('*') != std::string::npos || out.find_first_not_of(' ') == std::string::npos) return;
  double back = read_back(out);
  // The text holds the correctly rounded decimal; reading it back adds at
  // most a half ulp of its own.
  double slack = half_unit * (1 + 1e-9) + std::fabs(back) * 1e-15;
  if (!(std::fabs(back - v) <= slack)) fail("read back " + describe(v, w, d, out, ""));
}

void check_number(double v, int w, int d) {
  if (!std::isfinite(v)) {
    std::string stars(w, '*');
    if (edit_fixed(v, w, d) != stars || edit_exponent(v, w, d + 1) != stars ||
        edit_general(v, w, d + 1) != stars)
      fail("a value that is not finite prints other than asterisks");
    return;
  }
  std::string got = edit_fixed(v, w, d);
  std::string want = fit(reference_fixed_text(v, d), w);
  if (got != want) fail("F " + describe(v, w, d, got, want));
  check_read_back(v, got, 0.5 * std::pow(10.0, -d), w, d);

  const int e = d + 1;  // E, D and G show at least one digit
  const char letter = (d & 1) ? 'D' : 'E';
  got = edit_exponent(v, w, e, letter);
  want = fit(reference_exponent_text(v, e, letter), w);
  if (got != want) fail(std::string(1, letter) + " " + describe(v, w, e, got, want));
  if (v != 0) {
    int k = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
    check_read_back(v, got, 0.5 * std::pow(10.0, k - e) * 10, w, e);
  }

  got = edit_general(v, w, e);
  want = reference_general(v, w, e);
  if (got != want) fail("G " + describe(v, w, e, got, want));

  for (const std::string& s : {edit_fixed(v, w, d), edit_exponent(v, w, e), got})
    if (static_cast<int>(s.size()) != w) fail("width " + describe(v, w, d, s, ""));
}

void check_integer(std::int64_t n, int w) {
  std::string got = edit_integer(n, w);
  std::string want = fit(std::to_string(n), w);
  if (got != want) fail("I " + describe(static_cast<double>(n), w, 0, got, want));
}

// ------------------------------------------------------------- layouts

struct Item {
  char type;  // '"' literal, 'X', 'I', 'F', 'E', 'D', 'G', 'A', '/'
  int w = 0, d = 0;
  std::string text;
};

std::string notation_of(const std::vector<Item>& items, bool keep_open) {
  std::string s;
  for (const Item& it : items) {
    if (!s.empty()) s += ", ";
    switch (it.type) {
      case '"':
        s += '"';
        for (char c : it.text) s += c == '"' ? std::string("\"\"") : std::string(1, c);
        s += '"';
        break;
      case 'X':
        s += std::to_string(it.w) + "X";
        break;
      case '/':
        s += "/";
        break;
      case 'I':
        s += "I" + std::to_string(it.w);
        break;
      case 'A':
        s += it.w == 0 ? std::string("A") : "A" + std::to_string(it.w);
        break;
      default:
        s += std::string(1, it.type) + std::to_string(it.w) + "." + std::to_string(it.d);
    }
  }
  if (keep_open) s += s.empty() ? "$" : ", $";
  return s;
}

std::string edit(const Item& it, const FieldValue& v) {
  auto real = [&] { return v.kind == FieldValue::Kind::integer ? double(v.integer) : v.real; };
  if (it.type == 'A') {
    if (v.kind != FieldValue::Kind::text) return std::string(it.w == 0 ? 1 : it.w, '*');
    if (it.w == 0) return v.text;
    if (static_cast<int>(v.text.size()) >= it.w) return v.text.substr(0, it.w);
    return std::string(it.w - v.text.size(), ' ') + v.text;
  }
  if (v.kind == FieldValue::Kind::text) return std::string(it.w, '*');
  switch (it.type) {
    case 'I': {
      if (v.kind == FieldValue::Kind::integer) return fit(std::to_string(v.integer), it.w);
      double t = std::trunc(v.real);
      if (!(t > -9.2e18 && t < 9.2e18)) return std::string(it.w, '*');
      return fit(std::to_string(static_cast<std::int64_t>(t)), it.w);
    }
    case 'F':
      return std::isfinite(real()) ? fit(reference_fixed_text(real(), it.d), it.w)
                                   : std::string(it.w, '*');
    case 'E':
    case 'D':
      return std::isfinite(real()) ? fit(reference_exponent_text(real(), it.d, it.type), it.w)
                                   : std::string(it.w, '*');
    default:
      return std::isfinite(real()) ? reference_general(real(), it.w, it.d) : std::string(it.w, '*');
  }
}

// The layout rules for a flat layout: items left to right; values left
// after the last item start the layout again on a new record; output stops
// at the first value item without a value.
Records reference_records(const std::vector<Item>& items, bool keep_open,
                          const std::vector<FieldValue>& values) {
  Records r;
  std::string record;
  std::size_t next = 0;
  bool has_values = false;
  for (const Item& it : items)
    has_values |= std::string("IFEDGA").find(it.type) != std::string::npos;
  bool reached_end = true;
  for (bool first = true; first || (has_values && reached_end && next < values.size());
       first = false) {
    if (!first) {
      r.lines.push_back(record);
      record.clear();
    }
    for (const Item& it : items) {
      if (it.type == '"') {
        record += it.text;
      } else if (it.type == 'X') {
        record += std::string(it.w, ' ');
      } else if (it.type == '/') {
        r.lines.push_back(record);
        record.clear();
      } else {
        if (next >= values.size()) {
          reached_end = false;
          break;
        }
        record += edit(it, values[next++]);
      }
    }
  }
  r.lines.push_back(record);
  r.keep_open = keep_open && reached_end;
  return r;
}

void check_layout(Input& in) {
  std::vector<Item> items;
  const int count = in.byte() % 8;
  for (int i = 0; i < count; ++i) {
    Item it;
    const std::uint8_t kind = in.byte();
    it.type = "\"X/IFEDGA"[kind % 9];
    it.w = 1 + in.byte() % 30;
    it.d = in.byte() % 12;
    if (it.type == 'E' || it.type == 'D' || it.type == 'G') it.d += 1;
    if (it.type == 'A' && (kind & 0x80)) it.w = 0;
    if (it.type == '"') {
      const int n = in.byte() % 6;
      for (int c = 0; c < n; ++c) it.text += static_cast<char>(' ' + in.byte() % 95);
    }
    items.push_back(it);
  }
  const bool keep_open = in.byte() & 1;
  std::vector<FieldValue> values;
  const int n = in.byte() % 12;
  for (int i = 0; i < n; ++i) {
    switch (in.byte() % 3) {
      case 0:
        values.emplace_back(static_cast<long long>(in.bytes(8)));
        break;
      case 1: {
        std::uint64_t bits = in.bytes(8);
        double v;
        std::memcpy(&v, &bits, 8);
        values.emplace_back(v);
        break;
      }
      default: {
        std::string text;
        const int length = in.byte() % 16;
        for (int c = 0; c < length; ++c) text += static_cast<char>(in.byte());
        values.emplace_back(text);
      }
    }
  }
  const std::string notation = notation_of(items, keep_open);
  const Records got = format_records(parse_layout(notation), values);
  const Records want = reference_records(items, keep_open, values);
  if (got.lines != want.lines || got.keep_open != want.keep_open) {
    std::string message = "layout " + notation + "\n got:";
    for (const auto& line : got.lines) message += "\n  [" + line + "]";
    message += "\n want:";
    for (const auto& line : want.lines) message += "\n  [" + line + "]";
    fail(message);
  }
}

// ------------------------------------------------------ numeric fields

// The field rules: blanks ignored; sign, digits with at most one point (at
// least one digit), optional exponent (E or D, either case, optional sign,
// at least one digit). Too large fails; too small reads as zero.
void check_field(Input& in) {
  std::string field;
  const int length = in.byte() % 24;
  static const char alphabet[] = " 0123456789.+-eEdDx\t,";
  for (int i = 0; i < length; ++i) field += alphabet[in.byte() % (sizeof alphabet - 1)];
  std::string text;
  for (char c : field)
    if (c != ' ') text += c;
  bool valid = true;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  std::string normal = text;
  if (text.empty()) {
    normal = "0";
  } else if (digits == 0) {
    valid = false;
  } else if (i < text.size()) {
    char c = text[i];
    if (c != 'e' && c != 'E' && c != 'd' && c != 'D') valid = false;
    normal[i] = 'e';
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t start = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j == start || j != text.size()) valid = false;
  }
  double want = 0;
  if (valid) {
    want = std::strtod(normal.c_str(), nullptr);
    if (std::isinf(want)) valid = false;
  }
  const std::optional<double> got = read_number_field(field);
  if (got.has_value() != valid) fail("read_number_field accepts [" + field + "] wrongly");
  if (got && *got != want) fail("read_number_field value of [" + field + "]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    switch (op % 5) {
      case 0: {  // a raw double
        std::uint64_t bits = in.bytes(8);
        double v;
        std::memcpy(&v, &bits, 8);
        check_number(v, in.byte() % 64, in.byte() % 24);
        break;
      }
      case 1: {  // a short decimal, where ties and carries live
        const std::int64_t mantissa = static_cast<std::int64_t>(in.bytes(3)) - 0x800000;
        const int exponent = static_cast<int>(in.byte() % 40) - 20;
        const double v = static_cast<double>(mantissa) * std::pow(10.0, exponent) /
                         static_cast<double>(1 + in.byte() % 16);
        check_number(v, in.byte() % 40, in.byte() % 12);
        break;
      }
      case 2:
        check_integer(static_cast<std::int64_t>(in.bytes(8)), in.byte() % 24);
        break;
      case 3:
        check_layout(in);
        break;
      default:
        check_field(in);
        break;
    }
  }
  return 0;
}
