// Variable labels: the label rule, label form and comparison shared by both
// programs. A label is 12 characters in label form: the name part (1 to 8
// characters, a letter first, then letters, digits or "_") right-aligned so
// that it ends in column 8, an optional subscript "(d)" or "(dd)" (no
// leading zero) from column 9, blanks elsewhere.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The columns of a label, and those of its name part.
constexpr int kLabelWidth = 12;
constexpr int kLabelNameWidth = 8;

using VariableLabel = std::array<char, kLabelWidth>;

enum class LabelRule {
  stratafit,  // upper-case letters only (command lines are upper-cased)
  dcv,        // lower-case letters are accepted and upper-cased in place
};

struct LabelCheck {
  bool valid = false;
  int name_length = 0;  // r: the length of the name part
  // The text as the rule read it: under the dcv rule the letters of the
  // name part upper-cased, up to the first character that breaks the rule.
  // A message about the text shows it so.
  std::string text;
};

// Checks a label text of 1 to 12 characters against the rule.
LabelCheck check_label(std::string_view text, LabelRule rule);

// A text made a label: checked by the rule, its name part at most 8
// characters, put into label form. Without a label, `checked` says what
// the rule made of the text.
struct LabelOutcome {
  std::optional<VariableLabel> label;
  int name_length = 0;  // of a label made
  std::string checked;  // LabelCheck::text
};
LabelOutcome make_label(std::string_view text, LabelRule rule);

// "a".."z" become "A".."Z"; every other byte is returned unchanged.
char upper_char(char c);

// Byte-for-byte equality of two labels.
bool same_label(const VariableLabel& a, const VariableLabel& b);

// A blank label.
VariableLabel blank_label();

// The label form of a checked text of n characters whose name part has r
// characters: the text copied into a blank label from column 9 - r.
VariableLabel label_form(std::string_view text, int r);
