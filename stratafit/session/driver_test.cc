#include "stratafit/session/driver.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "stratafit/session/redirect.h"
#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;

TEST(CommandTable, TwoLetterPrefixes) {
  struct Row {
    const char* typed;    // the first word as the reader hands it over
    const char* command;  // the command it selects; empty when none
  };
  const Row rows[] = {
      {"QU", "QUIT"},
      {"MO", "MODEL"},
      {"ESTIM", "ESTIMATE"},
      {"OU", "OUTPUT"},
      {"HE", "HELP"},
      {"US", "USE"},
      {"CO", "CONTROLS"},
      {"LR", "LR"},
      {"CA", "CASES"},
      {"NA", "NAMES"},
      {"LE", "LEVEL"},
      {"ST", "STRATUM"},
      {"SU", "SUBMIT"},
      {"FI", "FILENAME"},
      {"TO", "TOL"},
      {"SW", "SWITCH"},
      {"ME", "MESSAGE"},
      {"QUX", "QUIT"},  // only the first two letters count
      {"WE", ""},       // a name-list prefix that names no command
      {"TA", ""},       // a bare prefix that names no command
      {"XY", ""},
      {"Q", ""},
      {"qu", ""},  // the comparison is exact: the reader upper-cases
      {"UQ", ""},  // the two letters in order
  };
  for (const Row& row : rows) {
    const Command* command = find_command(stratafit_commands(), row.typed);
    const bool runs = command != nullptr && command->handler != nullptr;
    EXPECT_EQ(runs ? std::string(command->word) : std::string(), row.command) << row.typed;
  }
  int ending = 0;
  for (const Command& command : stratafit_commands()) ending += command.ends_session ? 1 : 0;
  EXPECT_EQ(ending, 1) << "QUIT alone ends the session";
}

// Memory that runs out inside any command ends that command only: the
// message, the command file ended, the fitted data dropped, the rest kept.
TEST(RunCommand, OutOfMemoryEndsTheCommandNotTheSession) {
  const Command exhausting{"X", CommandMatch::whole_word, CommandForm::bare,
                           [](Session&, const CommandWords&) { throw std::bad_alloc(); }};
  const Command too_long{
      "Y", CommandMatch::whole_word, CommandForm::bare,
      [](Session&, const CommandWords&) { std::vector<double>(1).reserve(~std::size_t{0} / 4); }};
  for (const Command* command : {&exhausting, &too_long}) {
    Session session(session_test::test_console());
    session.model = ModelSpec{};
    session.stratum = 1;
    session.confidence_level = 90.0;
    session.fitted.emplace().stratum = 1;
    session_test::run_command_file(session, "HELP\n");
    const std::string screen =
        console_output([&] { run_command(session, *command, CommandWords{}); });
    EXPECT_EQ(screen,
              "There is not enough memory for this command: it is abandoned.\r\n"
              "The active file, the model and the settings are kept.");
    EXPECT_FALSE(session.command_file.has_value());
    EXPECT_FALSE(session.fitted.has_value());
    EXPECT_TRUE(session.model.has_value());
    EXPECT_DOUBLE_EQ(session.confidence_level, 90.0);
  }
}

// The banner written to a file unit shows every record as laid out,
// carriage-control character included.
std::vector<std::string> banner_records(int seconds) {
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  write_banner(unit, seconds);
  std::vector<std::string> records;
  const std::string bytes = unit.written;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    records.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "every record ends with CR LF";
  return records;
}

TEST(Banner, FamilyWordAtSeconds3_29_48Only) {
  for (int seconds : {0, 3, 28, 29, 30, 48, 59}) {
    SCOPED_TRACE(seconds);
    std::vector<std::string> records = banner_records(seconds);
    ASSERT_GE(records.size(), 6u);
    // Four empty records, the rule, then logo line 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i], "");
    EXPECT_EQ(records[4], "     " + std::string(70, '-'));
    const std::string& logo = records[5];
    ASSERT_GE(logo.size(), 61u);
    const bool family = seconds == 3 || seconds == 29 || seconds == 48;
    EXPECT_EQ(logo.substr(53, 8), family ? "MERIDIAN" : "########");
  }
}

TEST(Banner, RecordsFitAndFixedLinesAreExact) {
  std::vector<std::string> records = banner_records(30);
  ASSERT_EQ(records.size(), 28u);
  for (std::size_t i = 5; i <= 10; ++i) {
    // Logo lines: "#" and blanks only, at most 70 characters after 5X.
    EXPECT_EQ(records[i].substr(0, 5), "     ");
    EXPECT_LE(records[i].size(), 75u);
    EXPECT_EQ(records[i].find_first_not_of("# ", 5), std::string::npos) << records[i];
  }
  EXPECT_EQ(records[11], records[4]);  // the rule again
  EXPECT_EQ(records[12], "");
  EXPECT_EQ(records[13], std::string(24, ' ') + "Conditional Logistic Regression");
  EXPECT_EQ(records[14], std::string(33, ' ') + "Version  1.00");
  EXPECT_EQ(records[15].substr(0, 26), std::string(25, ' ') + "E");
  EXPECT_EQ(records[17], "");
  for (std::size_t i = 18; i <= 21; ++i)
    EXPECT_EQ(records[i].substr(0, 7).find_first_not_of(' '), 6u);
  EXPECT_EQ(records[22], "");
  EXPECT_EQ(records[23], "     Limitations:      20 predictor variables");
  EXPECT_EQ(records[24], std::string(20, ' ') + "  500 strata");
  EXPECT_EQ(records[25], std::string(20, ' ') + "   10 cases + controls per stratum");
  EXPECT_EQ(records[26], std::string(20, ' ') + " 6000 subjects * predictor variables");
  EXPECT_EQ(records[27], "");
  for (const std::string& r : records) EXPECT_LE(r.size(), 80u) << r;
}

}  // namespace
