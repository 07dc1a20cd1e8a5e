#include "common/label.h"

#include <algorithm>
#include <cstddef>

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char upper_char(char c) { return is_lower(c) ? static_cast<char>(c - 32) : c; }

LabelCheck check_label(std::string_view typed, LabelRule rule) {
  LabelCheck result;
  result.text = std::string(typed);
  const int n = static_cast<int>(typed.size());
  if (n < 1 || n > kLabelWidth) return result;
  std::string& text = result.text;
  const bool dcv = rule == LabelRule::dcv;
  // Positions are 1-based below; at(k) is "no match" before the text starts.
  auto at = [&](int k) -> char { return k >= 1 ? text[k - 1] : '\0'; };

  if (!is_upper(at(1)) && !(dcv && is_lower(at(1)))) return result;

  int r = n;
  if (at(n) == ')') {
    if (!is_digit(at(n - 1))) return result;
    r = n - 3;
    if (at(n - 2) != '(') {
      // Two digits: "(" then a first digit 1-9 (no leading zero).
      if (at(n - 3) != '(' || !is_digit(at(n - 2)) || at(n - 2) == '0') return result;
      r = n - 4;
    }
  }

  for (int k = 1; k <= r; ++k) {
    char c = text[k - 1];
    if (is_upper(c) || is_digit(c) || c == '_') continue;
    if (dcv && is_lower(c)) {
      text[k - 1] = upper_char(c);
      continue;
    }
    return result;
  }
  result.valid = true;
  result.name_length = r;
  return result;
}

bool same_label(const VariableLabel& a, const VariableLabel& b) { return a == b; }

VariableLabel blank_label() {
  VariableLabel label;
  label.fill(' ');
  return label;
}

LabelOutcome make_label(std::string_view text, LabelRule rule) {
  LabelCheck check = check_label(text, rule);
  LabelOutcome outcome;
  if (check.valid && check.name_length <= kLabelNameWidth) {
    outcome.label = label_form(check.text, check.name_length);
    outcome.name_length = check.name_length;
  }
  outcome.checked = std::move(check.text);
  return outcome;
}

VariableLabel label_form(std::string_view text, int r) {
  VariableLabel label = blank_label();
  // The name part ends in column 8; a name part longer than 8 (refused by
  // every caller) or a text running past column 12 is cut, never overrun.
  const int start = std::clamp(kLabelNameWidth - r, 0, kLabelWidth);
  const std::size_t room = static_cast<std::size_t>(kLabelWidth - start);
  std::copy_n(text.begin(), std::min(text.size(), room), label.begin() + start);
  return label;
}
