/*
 * Tests for OUTPUT and SUBMIT, each run in its own scratch folder, using the test console from the
 * test support module. The fixture makes a second scratch folder the whole of PATH, so whether
 * `lp` can be found depends on whether a test installs the shell-script spooler. The printer tests
 * end with a bare OUTPUT, which closes the unit so the spooler has written `printed` before it is
 * read. The command-file tests open the input unit directly or through SUBMIT. They call
 * end_command_file at the end whenever one is still open.
 */
#include "stratafit/session/redirect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;
using session_test::read_file;
using session_test::scratch_dir;
using session_test::split;
using session_test::write_file;

// Runs the test body in a scratch folder with PATH pointing at a folder of
// our own, so that "lp" is whatever the test puts there.
class RedirectTest : public ::testing::Test {
 protected:
  // The current folder is saved and changed, so relative names such as RES.DAT and RUN.CMD land in
  // `dir_`; PATH holds only `bin_`, which starts empty.
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    dir_ = scratch_dir();
    std::filesystem::current_path(dir_);
    bin_ = scratch_dir();
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", bin_.c_str(), 1);
  }
  // PATH and the current folder are put back in the reverse order of SetUp, so later tests see the
  // environment they started with.
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::current_path(old_dir_);
  }
  // A spooler that copies what it is given into `printed`.
  void install_fake_spooler() {
    // The script copies its standard input into `dir_/printed`; without mode 0755 it could not be
    // run as `lp`.
    auto lp = bin_ / "lp";
    write_file(lp, "#!/bin/sh\nexec /bin/cat > '" + (dir_ / "printed").string() + "'\n");
    ::chmod(lp.c_str(), 0755);
  }

  std::filesystem::path old_dir_, dir_, bin_;
  std::string old_path_;
};

TEST_F(RedirectTest, PrinterTakesResultsAsATerminalUnit) {
  install_fake_spooler();
  Session session(session_test::test_console());
  EXPECT_EQ(console_output([&] { output_command(session, split("OUTPUT @")); }), "");
  ASSERT_EQ(session.output_file.target, UnitTarget::printer);
  // In the expected file the leading blank and the leading 0 are not printed, and a blank line
  // comes before the second text.
  write_records(output_unit(session), R"(" Results", /, "0Skipped a line")");
  output_command(session, split("OUTPUT"));  // closes the printer: the job is complete
  EXPECT_EQ(&output_unit(session), &session.console);
  EXPECT_EQ(read_file(dir_ / "printed"), "Results\r\n\r\nSkipped a line\r\n");
}

TEST_F(RedirectTest, PrinterThatCannotStartLeavesOutputOnTheScreen) {
  // With `bin_` empty no `lp` is found, so the printer unit is closed again and output stays on
  // the console.
  Session session(session_test::test_console());  // no lp on PATH
  EXPECT_EQ(console_output([&] { output_command(session, split("OUTPUT @")); }),
            "The printer could not be started.  Output stays on the screen.");
  EXPECT_EQ(&output_unit(session), &session.console);
}

TEST_F(RedirectTest, ArgumentStartingWithAtIsAFileName) {
  Session session(session_test::test_console());
  // "@X" is two characters long, so it is not the printer; having no ending of its own, it becomes
  // @X.DAT.
  output_command(session, split("OUTPUT @X"));
  write_records(output_unit(session), R"(" R")");
  output_command(session, split("OUTPUT *"));
  EXPECT_EQ(read_file(dir_ / "@X.DAT"), " R\r\n");
}

TEST_F(RedirectTest, FileThatCannotBeCreatedIsAProblemWithTheName) {
  // A folder of that name exists: in a command file no question is asked,
  // and the open fails.
  std::filesystem::create_directory(dir_ / "RES.DAT");
  // Because a command file is open and the session is not batch, the existing name asks no
  // question and goes straight to the open, which fails on the folder.
  Session session(session_test::test_console());
  write_file(dir_ / "RUN.CMD", "QUIT\n");
  ASSERT_TRUE(open_input_file(session.command_file.emplace(), (dir_ / "RUN.CMD").string()));
  EXPECT_EQ(console_output([&] { output_command(session, split("OUTPUT RES")); }),
            "Problem with output filename.");
  EXPECT_EQ(&output_unit(session), &session.console);
  EXPECT_TRUE(session.command_file.has_value());  // the message does not end the command file
  end_command_file(session);
}

TEST_F(RedirectTest, CommandFileReplacesAnExistingFileWithoutAsking) {
  write_file(dir_ / "RES.DAT", "OLD CONTENT\r\n");
  Session session(session_test::test_console());
  write_file(dir_ / "RUN.CMD", "QUIT\n");
  ASSERT_TRUE(open_input_file(session.command_file.emplace(), (dir_ / "RUN.CMD").string()));
  // No question and no overwritten-unasked message appear, and the lowercase name reaches the same
  // RES.DAT.
  EXPECT_EQ(console_output([&] { output_command(session, split("OUTPUT res")); }), "");
  write_records(output_unit(session), R"(" NEW")");
  output_command(session, split("OUTPUT"));
  EXPECT_EQ(read_file(dir_ / "RES.DAT"), " NEW\r\n");
  end_command_file(session);
}

TEST_F(RedirectTest, SubmitOfAMissingFileFromACommandFileReturnsToTheKeyboard) {
  Session session(session_test::test_console());
  write_file(dir_ / "RUN.CMD", "SUBMIT NOSUCH\n");
  // Typed at the keyboard, this starts a new chain holding RUN.
  submit_command(session, split("SUBMIT RUN"));
  ASSERT_TRUE(session.command_file.has_value());
  // Issued while RUN.CMD is the input, this ends RUN first; the missing NOSUCH.CMD then leaves no
  // command file at all.
  EXPECT_EQ(console_output([&] { submit_command(session, split("SUBMIT NOSUCH")); }),
            "No such .CMD file.");
  EXPECT_FALSE(session.command_file.has_value());
  EXPECT_EQ(&input_unit(session), &session.console);
}

TEST_F(RedirectTest, ChainOfSubmitsThatComesRoundAgainIsRefused) {
  write_file(dir_ / "A.CMD", "SUBMIT B\n");
  write_file(dir_ / "B.CMD", "SUBMIT A\n");
  Session session(session_test::test_console());
  submit_command(session, split("SUBMIT A"));  // typed: a new chain
  ASSERT_TRUE(session.command_file.has_value());
  // From A the chain is kept, so it now holds A and B.
  submit_command(session, split("SUBMIT B"));  // from A
  ASSERT_TRUE(session.command_file.has_value());
  // A is already in the chain, so it is refused and the running command file B is ended.
  EXPECT_EQ(console_output([&] { submit_command(session, split("SUBMIT A")); }),
            "This .CMD file has already run in this chain of SUBMITs.\r\n"
            "Running it again would never end.");
  EXPECT_FALSE(session.command_file.has_value());
  // Typed at the keyboard, the same file starts a new chain.
  submit_command(session, split("SUBMIT A"));
  EXPECT_TRUE(session.command_file.has_value());
  end_command_file(session);
}

}  // namespace
