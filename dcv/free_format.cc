#include "dcv/free_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace {

// A decimal number is rounded correctly from its first 768 significant
// digits and whether any later digit is non-zero; 800 are kept, and a
// non-zero digit among the rest becomes one more digit "1" (the sticky
// digit), so a value of any length is read exactly as from_chars would.
constexpr int kKeptDigits = 800;
// Beyond these decimal exponents every kept mantissa overflows or underflows.
constexpr std::int64_t kExponentClamp = 100000;
constexpr std::int64_t kCountCap = std::int64_t{1} << 40;

bool is_separator(char c) {
  // Every separator lies at or below '/', so most characters need one test.
  return c <= '/' && (c == ' ' || c == '\t' || c == ',' || c == '/');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// One item of the input (a value, r*value or r*), fed in pieces as they
// arrive and checked character by character.
class Item {
 public:
  enum class Kind { value, nulls, error };

  void begin() {
    repeat_ = false;
    repeat_count_ = 1;
    begin_value();
  }

  void feed(const char* p, const char* e) {
    for (; p < e; ++p) {
      const char c = *p;
      switch (state_) {
        case State::start:
        case State::sign:
          if (is_digit(c)) {
            state_ = State::whole;
            whole_digit(c);
          } else if (c == '.') {
            state_ = State::point;
            integer_form_ = false;
          } else if ((c == '+' || c == '-') && state_ == State::start) {
            state_ = State::sign;
            negative_ = c == '-';
            signed_ = true;
          } else {
            state_ = State::bad;
          }
          break;
        case State::whole:
          if (is_digit(c)) {
            whole_digit(c);
          } else if (c == '.') {
            state_ = State::fraction;
            integer_form_ = false;
          } else if (is_exponent_letter(c)) {
            state_ = State::exponent_letter;
            integer_form_ = false;
          } else if (c == '*' && !repeat_ && !signed_ && count_ >= 1) {
            // A repeat count: an unsigned integer of at least 1.
            repeat_ = true;
            repeat_count_ = count_;
            begin_value();
          } else {
            state_ = State::bad;
          }
          break;
        case State::point:
        case State::fraction:
          if (is_digit(c)) {
            state_ = State::fraction;
            fraction_digit(c);
          } else if (is_exponent_letter(c) && state_ == State::fraction) {
            state_ = State::exponent_letter;
          } else {
            state_ = State::bad;
          }
          break;
        case State::exponent_letter:
          if (c == '+' || c == '-') {
            state_ = State::exponent_sign;
            exponent_negative_ = c == '-';
          } else if (is_digit(c)) {
            state_ = State::exponent_digits;
            exponent_digit(c);
          } else {
            state_ = State::bad;
          }
          break;
        case State::exponent_sign:
        case State::exponent_digits:
          if (is_digit(c)) {
            state_ = State::exponent_digits;
            exponent_digit(c);
          } else {
            state_ = State::bad;
          }
          break;
        case State::bad:
          return;
      }
    }
  }

  // The item once its last character has been fed: a value repeated
  // `copies` times, `copies` null values, or an error.
  Kind finish(ValueForm form, double& value, std::int64_t& copies) const {
    copies = repeat_count_;
    if (repeat_ && state_ == State::start) return Kind::nulls;
    if (state_ != State::whole && state_ != State::fraction && state_ != State::exponent_digits)
      return Kind::error;
    if (form == ValueForm::integer && !integer_form_) return Kind::error;
    return convert(value) ? Kind::value : Kind::error;
  }

  // The value, written as a whole number (digits alone), is not the
  // number written: beyond 2^53 not every whole number has a 64-bit value.
  bool rounded_whole(double value) const {
    if (!integer_form_ || kept_ == 0) return false;
    if (sticky_) return true;
    // Every whole double prints exactly in fixed notation.
    char text[400];
    const auto printed = std::to_chars(text, text + sizeof text, value < 0 ? -value : value,
                                       std::chars_format::fixed);
    if (printed.ec != std::errc()) return true;
    const std::string_view shown(text, static_cast<std::size_t>(printed.ptr - text));
    const std::string_view written(digits_, static_cast<std::size_t>(kept_));
    if (shown.size() != written.size() + static_cast<std::size_t>(scale_)) return true;
    if (shown.substr(0, written.size()) != written) return true;
    return shown.find_first_not_of('0', written.size()) != std::string_view::npos;
  }

 private:
  enum class State {
    start,
    sign,
    whole,
    point,
    fraction,
    exponent_letter,
    exponent_sign,
    exponent_digits,
    bad
  };

  void begin_value() {
    state_ = State::start;
    negative_ = signed_ = exponent_negative_ = sticky_ = false;
    integer_form_ = true;
    kept_ = 0;
    scale_ = exponent_ = count_ = 0;
  }

  // value = digits_ x 10^(scale_ + exponent); leading zeros are not kept.
  void whole_digit(char c) {
    count_ = std::min(count_ * 10 + (c - '0'), kCountCap);
    if (kept_ == 0 && c == '0') return;
    if (kept_ < kKeptDigits) {
      digits_[kept_++] = c;
    } else {
      ++scale_;
      sticky_ |= c != '0';
    }
  }

  void fraction_digit(char c) {
    if (kept_ == 0 && c == '0') {
      --scale_;
    } else if (kept_ < kKeptDigits) {
      digits_[kept_++] = c;
      --scale_;
    } else {
      sticky_ |= c != '0';
    }
  }

  void exponent_digit(char c) { exponent_ = std::min(exponent_ * 10 + (c - '0'), kCountCap); }

  bool convert(double& value) const {
    if (kept_ == 0) {
      value = negative_ ? -0.0 : 0.0;
      return true;
    }
    char text[kKeptDigits + 32];
    int n = kept_;
    std::copy_n(digits_, n, text);
    std::int64_t power = scale_ + (exponent_negative_ ? -exponent_ : exponent_);
    // The decimal place of the leading digit: 0 for 1 <= |value| < 10.
    const std::int64_t leading = power + kept_ - 1;
    if (sticky_) {
      text[n++] = '1';
      --power;
    }
    power = std::clamp(power, -kExponentClamp, kExponentClamp);
    text[n++] = 'e';
    n = static_cast<int>(std::to_chars(text + n, text + sizeof text, power).ptr - text);
    double magnitude = 0.0;
    const auto result = std::from_chars(text, text + n, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
      // The leading digit's decimal place tells overflow from underflow.
      if (leading >= 0) return false;
      magnitude = 0.0;
    } else if (result.ec != std::errc()) {
      return false;
    }
    value = negative_ ? -magnitude : magnitude;
    return true;
  }

  State state_ = State::start;
  bool negative_ = false;
  bool signed_ = false;
  bool integer_form_ = true;
  bool repeat_ = false;
  bool exponent_negative_ = false;
  bool sticky_ = false;
  int kept_ = 0;
  std::int64_t repeat_count_ = 1;
  std::int64_t count_ = 0;  // the whole digits as an integer (capped), for r*
  std::int64_t scale_ = 0;
  std::int64_t exponent_ = 0;
  char digits_[kKeptDigits];
};

// The common case, read without the general item machine: an optional
// sign, digits with an optional point and an optional exponent, at most 19
// significant digits, the whole token at hand. When the mantissa is below
// 2^53 and the power of ten at most 22 in magnitude, one multiplication or
// division of two exact values rounds correctly. False for anything else
// (the general reader then takes the token, errors included).
bool read_simple_value(const char* p, const char* const e, ValueForm form, double& value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;  // significant digits taken into the mantissa
  int power = 0;
  bool any_digit = false;
  for (; p < e && is_digit(*p); ++p) {
    any_digit = true;
    if (mantissa == 0 && *p == '0') continue;
    if (++digits > 19) return false;
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p < e && *p == '.') {
    if (form == ValueForm::integer) return false;
    for (++p; p < e && is_digit(*p); ++p) {
      any_digit = true;
      if (mantissa == 0 && *p == '0') {
        --power;
        continue;
      }
      if (++digits > 19) return false;
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      --power;
    }
  }
  if (!any_digit) return false;
  if (p < e && is_exponent_letter(*p)) {
    if (form == ValueForm::integer) return false;
    ++p;
    bool exponent_negative = false;
    if (p < e && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
    if (p == e) return false;
    int exponent = 0;
    for (; p < e && is_digit(*p); ++p) {
      if (exponent > 1000) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    power += exponent_negative ? -exponent : exponent;
  }
  if (p != e) return false;
  if (mantissa > (std::uint64_t{1} << 53) || power < -22 || power > 22) return false;
  double magnitude = static_cast<double>(mantissa);
  if (mantissa != 0)
    magnitude = power < 0 ? magnitude / kPowers[-power] : magnitude * kPowers[power];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

CaseStatus read_free_format(LineSource& source, double* values, int count, ValueForm form,
                            CaseTally* tally) {
  Item item;
  int j = 0;                // values taken so far
  bool after_comma = true;  // the start of a case counts as a comma for null values
  bool in_item = false;
  std::string_view stretch;
  bool ends_line = false;
  CaseTally counts;
  bool took_on_line = false;  // the current line gave the case a value or a null
  const char* p = nullptr;
  const char* e = nullptr;
  // The case is complete: the rest of its last line is not read. Values
  // left there (beyond blanks and commas) are noted and counted.
  auto complete = [&] {
    counts.lines += 1;
    counts.rest_ignored =
        std::any_of(p, e, [](char c) { return c != ' ' && c != '\t' && c != ','; });
    for (const char* q = p; q < e;) {
      while (q < e && is_separator(*q)) ++q;
      if (q == e) break;
      ++counts.dropped;
      while (q < e && !is_separator(*q)) ++q;
    }
    if (tally != nullptr) *tally = counts;
    if (!ends_line) source.drop_rest_of_line();
    return CaseStatus::ok;
  };
  // The item that is not a number, for the message that names it.
  std::string bad_item;
  auto keep_bad_item = [&](const char* from, const char* to) {
    constexpr std::size_t kShown = 40;
    bad_item.append(from, std::min<std::size_t>(static_cast<std::size_t>(to - from),
                                                kShown - std::min(kShown, bad_item.size())));
  };
  auto refuse = [&] {
    counts.bad_item = bad_item;
    counts.bad_line_ended = ends_line;
    if (tally != nullptr) *tally = counts;
    return CaseStatus::error;
  };
  if (count <= 0) {
    if (tally != nullptr) *tally = counts;
    return CaseStatus::ok;
  }

  while (source.next_stretch(stretch, ends_line)) {
    p = stretch.data();
    e = p + stretch.size();
    for (;;) {
      if (in_item) {
        const char* q = p;
        while (q < e && !is_separator(*q)) ++q;
        item.feed(p, q);
        keep_bad_item(p, q);
        p = q;
        if (p == e && !ends_line) break;  // the item goes on in the next stretch
        in_item = false;
        double value = 0.0;
        std::int64_t copies = 1;
        switch (item.finish(form, value, copies)) {
          case Item::Kind::error:
            return refuse();
          case Item::Kind::nulls: {
            const int nulls = static_cast<int>(std::min<std::int64_t>(copies, count - j));
            j += nulls;
            counts.nulls += nulls;
            break;
          }
          case Item::Kind::value: {
            const std::int64_t taken = std::min<std::int64_t>(copies, count - j);
            if (item.rounded_whole(value)) counts.rounded_whole += static_cast<int>(taken);
            for (std::int64_t k = taken; k > 0; --k) values[j++] = value;
            break;
          }
        }
        after_comma = false;
        took_on_line = true;
        if (j == count) return complete();
        continue;
      }
      while (p < e && (*p == ' ' || *p == '\t')) ++p;
      if (p == e) {
        if (ends_line && took_on_line) ++counts.lines;
        if (ends_line) took_on_line = false;
        break;
      }
      if (*p != ',' && *p != '/') {
        // A plain number wholly at hand is read at once.
        const char* q = p;
        while (q < e && !is_separator(*q)) ++q;
        double value = 0.0;
        if ((q < e || ends_line) && read_simple_value(p, q, form, value)) {
          values[j++] = value;
          after_comma = false;
          took_on_line = true;
          p = q;
          if (j == count) return complete();
          continue;
        }
      }
      if (*p == ',') {
        ++p;
        if (after_comma) {
          ++j;  // a null value
          ++counts.nulls;
          took_on_line = true;
          if (j == count) return complete();
        }
        after_comma = true;
        continue;
      }
      if (*p == '/') {
        ++p;
        // What follows a slash on its line is not a value left over.
        counts.ended_by_slash = true;
        p = e;
        return complete();
      }
      item.begin();
      bad_item.clear();
      in_item = true;
    }
  }
  return CaseStatus::end_of_data;
}

bool read_free_value(std::string_view token, double& value, ValueForm form) {
  if (token.empty()) return false;
  for (char c : token)
    if (is_separator(c)) return false;
  Item item;
  item.begin();
  item.feed(token.data(), token.data() + token.size());
  std::int64_t copies = 1;
  double result = 0.0;
  if (item.finish(form, result, copies) != Item::Kind::value || copies != 1) return false;
  value = result;
  return true;
}
