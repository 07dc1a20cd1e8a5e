/*
 * Tests the three active-file commands through what they write to the console. Without an open
 * file, NAMES and FILENAME both print the same refusal. NAMES lays the labels out five to a record
 * under a heading. FILENAME fits the name into a 59-character field after its prompt, or moves a
 * longer name onto a record of its own. The session_test helpers build a session over the listed
 * names and capture the console text of a call.
 */
#include "stratafit/session/active_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;
using session_test::session_with;
using session_test::split;

TEST(NeedActiveFile, NamesAndFilename) {
  // Each command gets a fresh session, so the first run cannot affect the second.
  for (auto* command : {&names_command, &filename_command}) {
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
  // Each label is a 3-blank gap plus a 12-character field, so a full record of five is 75
  // characters. The second argument is 8 for "ABCDEFGH(12)" and 1 for every other name.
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
  // The prompt "The active file is " is 19 characters: MYDATA (6) plus 53 blanks makes 78, and a
  // 59-character name fills those 78 exactly. A 60-character name drops to the next record, padded
  // with 19 blanks to 79.
  const Row rows[] = {
      {"MYDATA", "The active file is MYDATA" + std::string(53, ' ') + "\r\n"},
      {name59, "The active file is " + name59 + "\r\n"},
      {name60, "The active file is \r\n" + name60 + std::string(19, ' ') + "\r\n"},
      // The name field holds 80 characters, of which 79 are shown.
      {name90, "The active file is \r\n" + std::string(79, 'N') + "\r\n"},
  };
  for (const Row& row : rows) {
    Session session = session_with({"Y"});
    // session_with supplies the active file, so FILENAME does not refuse; only the file's name is
    // replaced.
    session.active.name = row.name;
    EXPECT_EQ(console_output([&] { filename_command(session, split("FILENAME")); }), row.screen);
  }
}

}  // namespace
