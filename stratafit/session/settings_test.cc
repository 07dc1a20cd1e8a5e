/*
 * Table-driven tests of the setting commands. Each row builds a fresh Session on the test console,
 * runs one command from split(), captures the screen with console_output, and checks the setting
 * afterwards. The rows cover number reading for LEVEL and TOL, the LEVEL range, SWITCH's
 * two-letter test, ERRORS' whole words, and how CASES and CONTROLS decide whether fitted_data()
 * hands out the fitted data.
 */
#include "stratafit/session/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/label.h"
#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;
using session_test::session_with;
using session_test::split;

// "-", "." and "E" hold no digit and fail before any reading. "1E" and "95 PCT" hold digits, so
// they reach read_number_field, which rejects them. "12345678901" keeps only its first ten
// characters, giving 1234567890.
TEST(NumericArgument, Table) {
  struct Row {
    const char* why;
    std::string argument;
    bool ok;
    double value;
  };
  const Row rows[] = {
      {"a whole number", "95", true, 95.0},
      {"blanks inside are ignored", "9 5", true, 95.0},
      {"a decimal point", "49.5", true, 49.5},
      {"an exponent", "1E-6", true, 1.0e-6},
      {"a D exponent", "1D2", true, 100.0},
      {"a sign", "-2", true, -2.0},
      {"only ten characters count", "12345678901", true, 1234567890.0},
      {"letters", "NINETY", false, 0},
      {"a sign alone", "-", false, 0},
      {"a point alone", ".", false, 0},
      {"an exponent letter alone", "E", false, 0},
      {"an exponent without digits", "1E", false, 0},
      {"a number with a word after it in the field", "95 PCT", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    std::string field = row.argument;
    // Fills the ten-character field with blanks, as the reader does, so the argument arrives as it
    // would from a command line.
    if (field.size() < 10) field.resize(10, ' ');
    const std::optional<double> value = read_numeric_argument(field);
    EXPECT_EQ(value.has_value(), row.ok);
    // A missing value is already reported by the has_value check, so the number is compared only
    // when both expect one.
    if (row.ok && value) {
      EXPECT_DOUBLE_EQ(*value, row.value);
    }
  }
}

// The range is half-open: 50 is kept but 100 is refused. A refused or unreadable value leaves the
// starting 95. "+" holds no digit and is a command-line error.
TEST(Level, RangeFiftyToBelowHundred) {
  struct Row {
    const char* line;
    std::string screen;
    double level;  // the level afterwards, starting from 95
  };
  const Row rows[] = {
      {"LEVEL 50", "", 50.0},
      {"LEVEL 99.9", "", 99.9},
      {"LEVEL 9 0", "", 90.0},
      {"LEVEL 100", "The level of confidence must be in the range [50,100).", 95.0},
      {"LEVEL 49.5", "The level of confidence must be in the range [50,100).", 95.0},
      {"LEVEL NINETY", "Error in command line.", 95.0},
      {"LEVEL +", "Error in command line.", 95.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Session session(session_test::test_console());
    const CommandWords words = split(row.line);
    EXPECT_EQ(console_output([&] { level_command(session, words); }), row.screen);
    EXPECT_DOUBLE_EQ(session.confidence_level, row.level);
  }
}

// TOL has no range test, so 0 and -1 are stored. Only an unreadable argument leaves the starting
// 1e-4.
TEST(Tol, AnyReadableValueIsKept) {
  struct Row {
    const char* line;
    std::string screen;
    double tolerance;
  };
  const Row rows[] = {
      {"TOL 0", "", 0.0},
      {"TOL 1E-6", "", 1.0e-6},
      {"TOL -1", "", -1.0},
      {"TOL X", "Error in command line.", 1.0e-4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Session session(session_test::test_console());
    const CommandWords words = split(row.line);
    EXPECT_EQ(console_output([&] { tol_command(session, words); }), row.screen);
    EXPECT_DOUBLE_EQ(session.tolerance, row.tolerance);
  }
}

// "once" turns the switch on because its first two letters are ON, even when typed in lower case.
// "O" pads to "O " and matches neither word.
TEST(Switch, FirstTwoLettersDecide) {
  const std::string on = "The switch is ON.  Coefficients will be printed at every iteration.";
  const std::string off =
      "The switch is OFF.  Coefficients will NOT be printed at every iteration.";
  struct Row {
    const char* line;
    bool start;
    bool after;
    std::string screen;
  };
  const Row rows[] = {
      {"SWITCH ON", false, true, on},
      {"switch once", false, true, on},
      {"SWITCH OFF", true, false, off},
      {"SWITCH OF", true, false, off},
      {"SWITCH OFFICE", true, false, off},
      {"SWITCH YES", true, true, "Error in command line."},
      {"SWITCH O", false, false, "Error in command line."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Session session(session_test::test_console());
    // Each successful row starts from the opposite state so that a change shows, while the error
    // rows check that the setting stays as it was.
    session.switch_on = row.start;
    const CommandWords words = split(row.line);
    EXPECT_EQ(console_output([&] { switch_command(session, words); }), row.screen);
    EXPECT_EQ(session.switch_on, row.after);
  }
}

// Prefixes such as CONT, longer words such as ENDING, and a word after CONTINUE are all errors
// that leave the setting unchanged.
TEST(Errors, WholeWordsOnly) {
  const std::string on = "Errors are CONTINUE.  A command file goes on after a failed command.";
  const std::string off = "Errors are END.  A failed command ends its command file.";
  struct Row {
    const char* line;
    bool start;
    bool after;
    std::string screen;
  };
  const Row rows[] = {
      {"ERRORS CONTINUE", false, true, on},
      {"errors continue", false, true, on},
      {"ERRORS END", true, false, off},
      {"ERRORS CONT", false, false, "Error in command line."},
      {"ERRORS ENDING", true, true, "Error in command line."},
      {"ERRORS CONTINUE NOW", false, false, "Error in command line."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Session session(session_test::test_console());
    session.errors_continue = row.start;
    const CommandWords words = split(row.line);
    EXPECT_EQ(console_output([&] { errors_command(session, words); }), row.screen);
    EXPECT_EQ(session.errors_continue, row.after);
  }
  // ERROR and ERR are no commands.
  EXPECT_EQ(split("ERROR CONTINUE").command, nullptr);
  EXPECT_EQ(split("ER CONTINUE").command, nullptr);
}

// The session's model and stratum are set to match the fitted ones, so the only thing that differs
// between the checks is the case and control order.
TEST(CasesControls, FittedDataHeldOnlyUnderTheirOwnOrder) {
  Session session(session_test::test_console());
  session.model = ModelSpec{};
  session.stratum = 1;
  session.fitted.emplace().stratum = 1;
  cases_command(session, split("CASES"));  // no change: the data stay
  EXPECT_NE(fitted_data(session), nullptr);
  controls_command(session, split("CONTROLS"));
  EXPECT_TRUE(session.controls_first);
  // The data are hidden, not discarded: session.fitted still holds them, which is why the next
  // CASES brings them back.
  EXPECT_EQ(fitted_data(session), nullptr);
  // Back to the order they were read under: EXACT may use them again.
  cases_command(session, split("CASES"));
  EXPECT_FALSE(session.controls_first);
  EXPECT_NE(fitted_data(session), nullptr);
}

}  // namespace
