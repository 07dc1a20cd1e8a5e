#include "stratafit/session/session.h"

#include <gtest/gtest.h>

#include <string>

#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;

TEST(ReportAndEndCommandFile, WritesToTheConsoleAndEndsTheCommandFile) {
  Session session(session_test::test_console());
  session_test::run_command_file(session, "HELP\n");
  // Output redirected to a file: the message still goes to the screen.
  open_memory_unit(session.output_file, UnitKind::file);

  std::string screen = console_output([&] {
    report_and_end_command_file(
        session, R"(" The dependent variable contains three values...", /, 1X, 3G9.2)",
        {1.0, 0.0, 2.0});
  });
  EXPECT_EQ(screen,
            "The dependent variable contains three values...\r\n"
            "  1.0       .0      2.0    ");
  EXPECT_FALSE(session.command_file.has_value());
  EXPECT_EQ(session.output_file.written, "");
}

// Under ERRORS CONTINUE a failed command leaves its file running; either
// way the failure is remembered for the exit status of a batch run.
TEST(ReportAndEndCommandFile, ErrorsContinueKeepsTheFileAndTheFailure) {
  for (bool keep_going : {false, true}) {
    SCOPED_TRACE(keep_going ? "CONTINUE" : "END");
    Session session(session_test::test_console());
    session.batch = true;
    session.errors_continue = keep_going;
    session_test::run_command_file(session, "HELP\n");
    EXPECT_EQ(exit_status(session), 0);
    (void)console_output([&] { report_and_end_command_file(session, R"(" Failed.")"); });
    EXPECT_EQ(session.command_file.has_value(), keep_going);
    EXPECT_EQ(exit_status(session), 1);
  }
}

TEST(ExitStatus, LostResultsAreAFailureInEveryMode) {
  Session session(session_test::test_console());
  EXPECT_EQ(exit_status(session), 0);
  session.ended_by_error = true;  // typed commands: errors do not count
  EXPECT_EQ(exit_status(session), 0);
  session.results_lost = true;
  EXPECT_EQ(exit_status(session), 1);
}

}  // namespace
