/*
 * Checks the console layout of HELP and MESSAGE: the empty lines, the indents, where the later
 * commands fall, and the line widths.
 */
#include "stratafit/session/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;
using session_test::session_with;
using session_test::split;

TEST(Help, EmptyRecordsAfterTheHeadingAndAfterLrAndFilename) {
  Session session(session_test::test_console());
  std::string screen = console_output([&] { help_command(session, split("HELP")); });
  // The heading is 23 characters, plus two CRLF pairs of 2 each, for 27.
  EXPECT_EQ(screen.substr(0, 27), "STRATAFIT commands are:\r\n\r\n");
  EXPECT_NE(screen.find("individual variables\r\n\r\n  SWITCH"), std::string::npos);
  EXPECT_NE(screen.find("active file\r\n\r\n  USE"), std::string::npos);
  // The third block has no trailing "/", so EXACT comes directly after the QUIT line.
  EXPECT_NE(screen.find("    ends the session\r\n  EXACT"), std::string::npos);
  // The commands added since the described screen follow its last line.
  const std::string last =
      "\r\n  PLOT <name>          a forest plot of the last analysis as <name>.svg";
  EXPECT_EQ(screen.substr(screen.size() - last.size()), last);
}

TEST(Message, TenLinesBetweenEmptyRecords) {
  Session session(session_test::test_console());
  std::string screen = console_output([&] { message_command(session, split("MESSAGE")); });
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The screen is split on each CRLF, and the piece after the last CRLF is added after the loop.
  for (std::size_t end; (end = screen.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(screen.substr(start, end - start));
  }
  lines.push_back(screen.substr(start));
  // 13 pieces: the leading empty line, seven text lines, the empty separator, three text lines,
  // and the empty piece after the final CRLF.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "");
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(lines[i].find_first_not_of(' '), 3u) << lines[i];
  EXPECT_EQ(lines[8], "");
  for (int i = 9; i <= 11; ++i) {
    const std::size_t indent = lines[i].find_first_not_of(' ');
    EXPECT_TRUE(indent == 12u || indent == 13u) << lines[i];
  }
  EXPECT_EQ(lines[12], "");
  // Every line, empty ones included, must fit in 79 characters.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u);
}

}  // namespace
