/*
 * Checks the label rules row by row: each table pairs a text with what check_label, make_label or
 * label_form should give, and SCOPED_TRACE names the failing row. The dcv rule is checked for the
 * upper-cased copy it returns while leaving the caller's text alone, label form column by column,
 * and same_label for byte-exact, case-sensitive comparison.
 */
#include "common/label.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A row of the rule table; name_length is compared only when valid is true, and why appears in
// failure messages.
struct LabelRow {
  const char* text;
  bool valid;
  int name_length;  // r, when valid
  const char* why;
};

// Checks under the stratafit rule unless another is given.
LabelCheck check(std::string text, LabelRule rule = LabelRule::stratafit) {
  return check_label(text, rule);
}

// The rule itself; callers add the test r <= 8.
TEST(CheckLabel, RuleTable) {
  // check_label sets no limit of 8 on the name part, so the r = 9 rows pass here and only
  // make_label refuses them. X(0) passes because only a two-digit subscript is checked for a
  // leading zero. The byte 0x80 is a separate literal so the hex escape does not take the
  // following A as a digit.
  const LabelRow rows[] = {
      {"AGE", true, 3, "plain name"},
      {"X1", true, 2, "digit after the first letter"},
      {"A_B", true, 3, "underscore inside"},
      {"ABCDEFGH", true, 8, "longest name part"},
      {"X(0)", true, 1, "one-digit subscript 0"},
      {"X(9)", true, 1, "one-digit subscript 9"},
      {"X(10)", true, 1, "two-digit subscript"},
      {"X(99)", true, 1, "largest subscript"},
      {"ABCDEFGH(12)", true, 8, "12 characters, all columns"},
      {"ABCDEFGHI", true, 9, "valid, but r = 9 fails the callers' r <= 8"},
      {"ABCDEFGHI(1)", true, 9, "valid, but r = 9 fails the callers' r <= 8"},
      {"A", true, 1, "single letter"},
      {"Z9_", true, 3, "underscore last"},
      {"1X", false, 0, "digit first"},
      {"_A", false, 0, "underscore first"},
      {"A.B", false, 0, "period"},
      {"A-B", false, 0, "hyphen"},
      {"SEX$", false, 0, "dollar sign"},
      {"X(01)", false, 0, "leading zero in a two-digit subscript"},
      {"X()", false, 0, "no digit in the subscript"},
      {"X(1", false, 0, "unclosed subscript"},
      {"X1)", false, 0, "no opening parenthesis"},
      {"(1)", false, 0, "no name part"},
      {"X(123)", false, 0, "three digits"},
      {"A)", false, 0, "')' after a letter"},
      {"X((1)", false, 0, "'(' inside the name part"},
      {"X(A)", false, 0, "letter subscript"},
      {"X 1", false, 0, "blank inside"},
      {"age", false, 0, "lower case is not upper-cased here"},
      {"Age", false, 0, "lower case after the first letter"},
      {"X(1)(2)", false, 0, "two subscripts"},
      {"\x80"
       "A",
       false, 0, "a byte above 127"},
  };
  for (const LabelRow& row : rows) {
    SCOPED_TRACE(std::string(row.text) + ": " + row.why);
    LabelCheck result = check(row.text);
    EXPECT_EQ(result.valid, row.valid);
    if (row.valid) {
      EXPECT_EQ(result.name_length, row.name_length);
    }
  }
}

TEST(CheckLabel, ConverterUpperCasesTheNamePartInPlace) {
  const struct {
    const char* text;
    bool valid;
    const char* after;
  } rows[] = {
      {"age", true, "AGE"},     {"wEight(12)", true, "WEIGHT(12)"}, {"x_1(3)", true, "X_1(3)"},
      {"a-b", false, nullptr},   // still invalid: only letters are widened
      {"1x", false, nullptr},    // a digit still may not come first
      {"x(a)", false, nullptr},  // a subscript is digits only
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // A named copy lets the test confirm afterwards that check_label left its input unchanged.
    const std::string text = row.text;
    const LabelCheck result = check_label(text, LabelRule::dcv);
    EXPECT_EQ(result.valid, row.valid);
    if (row.valid) {
      EXPECT_EQ(result.text, row.after);
    }
    EXPECT_EQ(text, row.text) << "the text checked is left as it was";
  }
}

TEST(CheckLabel, StratafitReadsTheTextAsItIs) {
  EXPECT_EQ(check_label("AGE", LabelRule::stratafit).text, "AGE");
  EXPECT_FALSE(check_label("age", LabelRule::stratafit).valid);
  EXPECT_FALSE(check_label("", LabelRule::stratafit).valid);
  // Thirteen characters exceed kLabelWidth and fail on length before any character is read.
  EXPECT_FALSE(check_label("ABCDEFGH(12)X", LabelRule::stratafit).valid);
}

// Under dcv the loop upper-cases the a of "a.b", then returns at the period, leaving "A.b"; "1x"
// fails the first-letter test before any upper-casing.
TEST(MakeLabel, ALabelInLabelFormOrWhatTheRuleMadeOfTheText) {
  struct Row {
    const char* text;
    LabelRule rule;
    const char* label;  // nullptr: none
    const char* checked;
  } rows[] = {
      {"AGE", LabelRule::stratafit, "     AGE    ", "AGE"},
      {"X(3)", LabelRule::stratafit, "       X(3) ", "X(3)"},
      {"ABCDEFGH(12)", LabelRule::stratafit, "ABCDEFGH(12)", "ABCDEFGH(12)"},
      {"ABCDEFGHI", LabelRule::stratafit, nullptr, "ABCDEFGHI"},  // a name part of 9
      {"age", LabelRule::dcv, "     AGE    ", "AGE"},
      {"abcdefghi", LabelRule::dcv, nullptr, "ABCDEFGHI"},
      {"a.b", LabelRule::dcv, nullptr, "A.b"},  // upper-cased up to the fault
      {"1x", LabelRule::dcv, nullptr, "1x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const LabelOutcome made = make_label(row.text, row.rule);
    // A fatal mismatch ends the whole test, so the rows after it go unchecked.
    ASSERT_EQ(made.label.has_value(), row.label != nullptr);
    if (made.label) {
      EXPECT_EQ(std::string(made.label->begin(), made.label->end()), row.label);
    }
    EXPECT_EQ(made.checked, row.checked);
  }
}

TEST(UpperChar, OnlyAsciiLowerCaseChanges) {
  // Every byte value, so negative chars on a signed-char platform are covered too.
  for (int c = 0; c < 256; ++c) {
    const char in = static_cast<char>(c);
    const char want = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : in;
    EXPECT_EQ(upper_char(in), want) << c;
  }
}

std::string as_string(const VariableLabel& label) {
  return std::string(label.begin(), label.end());
}

// The name part starts in column 9 - r: AGE has r = 3, so five blanks, AGE, then four blanks fill
// the 12 columns.
TEST(LabelForm, NamePartEndsInColumnEight) {
  EXPECT_EQ(as_string(label_form("AGE", 3)), "     AGE    ");
  EXPECT_EQ(as_string(label_form("X(3)", 1)), "       X(3) ");
  EXPECT_EQ(as_string(label_form("ABCDEFGH(12)", 8)), "ABCDEFGH(12)");
  EXPECT_EQ(as_string(label_form("X(99)", 1)), "       X(99)");
  EXPECT_EQ(as_string(blank_label()), "            ");
}

// For r = 9 the start 8 - 9 is clamped to 0, so the text begins in column 1.
TEST(LabelForm, NeverWritesOutsideTheLabel) {
  // Texts no caller should pass (r > 8, too long) are cut, not overrun.
  EXPECT_EQ(as_string(label_form("ABCDEFGHI", 9)), "ABCDEFGHI   ");
  // r = 1 starts the text in column 8, leaving room for five characters, so A(1)X is kept and the
  // rest cut.
  EXPECT_EQ(as_string(label_form("A(1)XXXXXXXXXX", 1)), "       A(1)X");
}

TEST(SameLabel, ComparesEveryByte) {
  // X(3) starts in column 8 and X3 in column 7, so even their shared letters sit in different
  // columns.
  const VariableLabel x3_subscript = label_form("X(3)", 1);
  const VariableLabel x3 = label_form("X3", 2);
  const VariableLabel x = label_form("X", 1);
  EXPECT_FALSE(same_label(x3_subscript, x3));
  EXPECT_FALSE(same_label(x3_subscript, x));
  EXPECT_FALSE(same_label(x3, x));
  EXPECT_TRUE(same_label(x3, label_form("X3", 2)));

  VariableLabel left = blank_label();
  left[0] = 'A';
  left[1] = 'G';
  left[2] = 'E';
  // AGE written from column 1 differs from its label form, which starts in column 6.
  EXPECT_FALSE(same_label(left, label_form("AGE", 3)));  // the column counts

  VariableLabel lower = label_form("AGE", 3);
  lower[7] = 'e';
  // Index 7 is column 8, the last letter of the name part.
  EXPECT_FALSE(same_label(lower, label_form("AGE", 3)));  // no case folding
}

}  // namespace
