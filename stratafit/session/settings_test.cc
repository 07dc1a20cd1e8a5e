#include "stratafit/session/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/label.h"
#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;
using session_test::split;

Session session_with(const std::vector<std::string>& names) {
  Session session(session_test::test_console());
  session.active.open = true;
  session.active.name = "MYDATA";
  session.active.header.nv = static_cast<std::int16_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string text = names[i];
    const LabelCheck check =
        check_label(text.data(), static_cast<int>(text.size()), LabelRule::stratafit);
    session.active.header.labels[i] = label_form(text, check.name_length);
  }
  return session;
}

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
    if (field.size() < 10) field.resize(10, ' ');
    double value = -7;
    EXPECT_EQ(read_numeric_argument(field, value), row.ok);
    if (row.ok) {
      EXPECT_DOUBLE_EQ(value, row.value);
    }
  }
}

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
    session.switch_on = row.start;
    const CommandWords words = split(row.line);
    EXPECT_EQ(console_output([&] { switch_command(session, words); }), row.screen);
    EXPECT_EQ(session.switch_on, row.after);
  }
}

TEST(CasesControls, FittedDataHeldOnlyUnderTheirOwnOrder) {
  Session session(session_test::test_console());
  session.model = ModelSpec{};
  session.stratum = 1;
  session.fitted.emplace().stratum = 1;
  cases_command(session, split("CASES"));  // no change: the data stay
  EXPECT_NE(fitted_data(session), nullptr);
  controls_command(session, split("CONTROLS"));
  EXPECT_TRUE(session.controls_first);
  EXPECT_EQ(fitted_data(session), nullptr);
  // Back to the order they were read under: EXACT may use them again.
  cases_command(session, split("CASES"));
  EXPECT_FALSE(session.controls_first);
  EXPECT_NE(fitted_data(session), nullptr);
}

TEST(Stratum, Table) {
  struct Row {
    const char* line;
    std::optional<int> index;
    std::string screen;
  };
  const Row rows[] = {
      {"STRATUM PAIR", 2, ""},
      {"STRATUM PAIR EXTRA", 2, ""},  // only the first name counts
      {"STRATUM", std::nullopt, ""},
      {"STRATUM NOSUCH", std::nullopt,  // an unknown name clears the old variable too
       "The name   NOSUCH     does not appear in the list of variables."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Session session = session_with({"Y", "X", "PAIR"});
    session.stratum = 1;
    const CommandWords words = split(row.line);
    EXPECT_EQ(console_output([&] { stratum_command(session, words); }), row.screen);
    EXPECT_EQ(session.stratum, row.index);
  }
}

TEST(NeedActiveFile, NamesFilenameStratum) {
  for (auto* command : {&names_command, &filename_command, &stratum_command}) {
    Session session(session_test::test_console());
    EXPECT_EQ(console_output([&] { (*command)(session, split("STRATUM PAIR")); }),
              "There is no active file.");
  }
}

TEST(Names, FiveLabelsToARecord) {
  Session session =
      session_with({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "ABCDEFGH(12)", "X(3)"});
  std::string screen = console_output([&] { names_command(session, split("NAMES")); });
  std::string expected = "Variables in MYSTAT/SYSTAT file are:\r\n\r\n";
  auto label = [](const char* name, int r) {
    return "   " + std::string(label_form(name, r).data(), 12);
  };
  // The first record's leading blank is the carriage control.
  expected += label("A", 1).substr(1) + label("B", 1) + label("C", 1) + label("D", 1) +
              label("E", 1) + "\r\n";
  expected += label("F", 1).substr(1) + label("G", 1) + label("H", 1) + label("I", 1) +
              label("J", 1) + "\r\n";
  // The 3X before the next (missing) label is still written.
  expected += label("ABCDEFGH(12)", 8).substr(1) + label("X(3)", 1) + "   ";
  EXPECT_EQ(screen, expected);
}

TEST(Filename, FieldOf59OrOwnRecord) {
  struct Row {
    std::string name;
    std::string screen;
  };
  const std::string name59(59, 'N');
  const std::string name60(60, 'N');
  const std::string name90(90, 'N');
  const Row rows[] = {
      {"MYDATA", "The active file is MYDATA" + std::string(53, ' ') + "\r\n"},
      {name59, "The active file is " + name59 + "\r\n"},
      {name60, "The active file is \r\n" + name60 + std::string(19, ' ') + "\r\n"},
      // The name field holds 80 characters, of which 79 are shown.
      {name90, "The active file is \r\n" + std::string(79, 'N') + "\r\n"},
  };
  for (const Row& row : rows) {
    Session session = session_with({"Y"});
    session.active.name = row.name;
    EXPECT_EQ(console_output([&] { filename_command(session, split("FILENAME")); }), row.screen);
  }
}

TEST(Help, EmptyRecordsAfterTheHeadingAndAfterLrAndFilename) {
  Session session(session_test::test_console());
  std::string screen = console_output([&] { help_command(session, split("HELP")); });
  EXPECT_EQ(screen.substr(0, 27), "STRATAFIT commands are:\r\n\r\n");
  EXPECT_NE(screen.find("individual variables\r\n\r\n  SWITCH"), std::string::npos);
  EXPECT_NE(screen.find("active file\r\n\r\n  USE"), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 20), "    ends the session");
}

TEST(Message, TenLinesBetweenEmptyRecords) {
  Session session(session_test::test_console());
  std::string screen = console_output([&] { message_command(session, split("MESSAGE")); });
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = screen.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(screen.substr(start, end - start));
  }
  lines.push_back(screen.substr(start));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "");
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(lines[i].find_first_not_of(' '), 3u) << lines[i];
  EXPECT_EQ(lines[8], "");
  for (int i = 9; i <= 11; ++i) {
    const std::size_t indent = lines[i].find_first_not_of(' ');
    EXPECT_TRUE(indent == 12u || indent == 13u) << lines[i];
  }
  EXPECT_EQ(lines[12], "");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u);
}

}  // namespace
