#include "dcv/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/system_file.h"
#include "dcv/test_support.h"

namespace {

using dcv_test::FileConsole;
using dcv_test::read_file;
using dcv_test::ScratchDirectory;
using dcv_test::write_file;

std::string text_of(const VariableLabel& label) { return std::string(label.data(), label.size()); }

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct DialogRun {
  DialogResult result = DialogResult::proceed;
  std::string output;  // prompts run on into the next record (file unit)
  bool data_open = false;
};

DialogRun run(const std::string& typed, ConversionState& state,
              DialogState dialog = DialogState{}) {
  FileConsole console(typed);
  DialogIo io{console.in, console.out};
  DataFile data;
  RecordFile system_file;
  DialogRun result;
  result.result = run_dialog(dialog, state, data, system_file, io);
  result.data_open = data.is_open();
  if (system_file.stream != nullptr) (void)close_record_file(system_file);
  close_unit(console.out);
  result.output = console.output();
  return result;
}

const char kDataPrompt[] = " Enter the name of the data file in full:  ";
const char kNamesQuestion[] = " Are variable names given in the data file?  [Y]:  ";
const char kCountPrompt[] = " Enter the number of variables in the file (<=256):  ";
const char kCommonQuestion[] = " Specify a common subscripted label for all variables?  [N]:  ";
const char kPrecisionQuestion[] = " Store data in (S)ingle or (D)ouble precision? [D]:  ";
const char kMissingQuestion[] = " Specify missing values? [N]:  ";
const char kSystemPrompt[] = " Enter SYSTAT filename (without .SYS):  ";

TEST(ReadAnswer, DropsLeadingBlanksAndCutsOrPads) {
  ScratchDirectory scratch;
  FileConsole console("  y\n\n   age  x\r\n" + std::string(2000, 'z') + "\nlast");
  std::string answer;
  ASSERT_TRUE(read_answer(console.in, 1, answer));
  EXPECT_EQ(answer, "y");
  ASSERT_TRUE(read_answer(console.in, 3, answer));
  EXPECT_EQ(answer, "   ");
  ASSERT_TRUE(read_answer(console.in, 12, answer));
  EXPECT_EQ(answer, "age  x      ");
  ASSERT_TRUE(read_answer(console.in, 72, answer));
  EXPECT_EQ(answer, std::string(72, 'z'));
  ASSERT_TRUE(read_answer(console.in, 4, answer));
  EXPECT_EQ(answer, "last");
  EXPECT_FALSE(read_answer(console.in, 4, answer));
}

TEST(FileNames, QuickModeExtension) {
  struct Row {
    std::string typed;
    std::string name;
  } rows[] = {
      {"DATA", "DATA.DAT"},
      {"DATA.", "DATA.DAT"},  // a final point is replaced
      {"DATA.TXT", "DATA.TXT.DAT"},
      {"", " .DAT"},  // nothing typed: after column 1
      {".", ".DAT"},
      {std::string(70, 'n'), std::string(68, 'n') + ".DAT"},  // room only up to column 68
  };
  for (const Row& row : rows) {
    std::string field = row.typed;
    field.resize(kFileNameLength, ' ');
    const int end = put_data_extension(field);
    EXPECT_EQ(field.substr(0, static_cast<std::size_t>(end) + 4), row.name) << row.typed;
  }
}

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file("D.DAT", "1 2 3 4 5 6 7 8 9 10 11 12\n");
    write_file("L.DAT", "A B\n1 2\n");  // the names in the file
    reset_for_dialog(state);
  }
  ScratchDirectory scratch;
  ConversionState state;
};

TEST_F(Dialog, CommonSubscriptedLabel) {
  // X(1) has a subscript, ABCDEFGHI a name part of 9, then a blank answer:
  // each is asked for again.
  const DialogRun r = run("D.DAT\nn\n12\ny\nX(1)\nABCDEFGHI\n\nx\n\n\nOUT\n", state);
  ASSERT_EQ(r.result, DialogResult::proceed);
  EXPECT_EQ(count_of(r.output, " Enter common label:  "), 4);
  ASSERT_EQ(state.nv, 12);
  EXPECT_EQ(text_of(state.labels[0]), "       X(1) ");
  EXPECT_EQ(text_of(state.labels[8]), "       X(9) ");
  EXPECT_EQ(text_of(state.labels[9]), "       X(10)");
  EXPECT_EQ(text_of(state.labels[11]), "       X(12)");
  EXPECT_EQ(state.value_type, 2);
  EXPECT_TRUE(std::filesystem::exists("OUT.SYS"));
}

TEST_F(Dialog, ACommonLabelServesAtMost99Variables) {
  const DialogRun r = run("D.DAT\nN\n100\nY\nY\nN\n", state);
  EXPECT_EQ(r.result, DialogResult::end_of_input);
  EXPECT_EQ(count_of(r.output, " A common label serves at most 99 variables.\r\n"), 2);
  EXPECT_EQ(count_of(r.output, kCommonQuestion), 3);
  // After N the labels are asked one by one.
  EXPECT_EQ(count_of(r.output, " Enter label for variable  1:  "), 1);
  EXPECT_FALSE(r.data_open);
}

TEST_F(Dialog, SingleLabelsWithDuplicatesAndInvalidOnes) {
  const DialogRun r =
      run("D.DAT\nN\n3\n\n"
          "LONGNAME\nlongname\nB\n"  // the duplicate is read again without the prompt
          "1X\nABCDEFGHI\nb\n\nC\n"  // invalid, too long, duplicate, blank
          "S\nN\nOUT\n",
          state);
  ASSERT_EQ(r.result, DialogResult::proceed);
  const std::string labels_part =
      " Enter label for variable  1:  "
      " Enter label for variable  2:  "
      " Duplicate label.  Please reenter:  "
      " Enter label for variable  3:  "
      " Enter label for variable  3:  "
      " Enter label for variable  3:  "
      " Duplicate label.  Please reenter:  "
      " Enter label for variable  3:  ";
  EXPECT_NE(r.output.find(labels_part + kPrecisionQuestion), std::string::npos) << r.output;
  EXPECT_EQ(text_of(state.labels[0]), "LONGNAME    ");
  EXPECT_EQ(text_of(state.labels[1]), "       B    ");
  EXPECT_EQ(text_of(state.labels[2]), "       C    ");
  EXPECT_EQ(state.value_type, 1);
}

TEST_F(Dialog, NumberOfVariables) {
  // 0, 257 and 5.0 are asked for again; the empty line is passed over.
  DialogRun r = run("D.DAT\nN\n0\n257\n5.0\n\n3\n", state);
  EXPECT_EQ(r.result, DialogResult::end_of_input);
  EXPECT_EQ(count_of(r.output, kCountPrompt), 4);
  EXPECT_EQ(state.nv, 3);
  // A null answer keeps the count of the dialog before...
  state.nv = 4;
  r = run("D.DAT\nN\n,\n", state);
  EXPECT_EQ(count_of(r.output, kCountPrompt), 1);
  EXPECT_EQ(state.nv, 4);
  // ...and is asked again in the first dialog of a run.
  state.nv = 0;
  r = run("D.DAT\nN\n/\n 7 8\n", state);
  EXPECT_EQ(count_of(r.output, kCountPrompt), 2);
  EXPECT_EQ(state.nv, 7);
}

TEST_F(Dialog, SystemFileNames) {
  // OUT.SYS typed becomes OUT.SYS.SYS; an existing file is replaced only
  // after Y; a blank name is asked for again.
  write_file("OLD.SYS", "old");
  const DialogRun r = run("L.DAT\n  y\n\n\n\nOLD\n\nOLD\nY\n", state);
  ASSERT_EQ(r.result, DialogResult::proceed);
  EXPECT_EQ(count_of(r.output, " ** File already exists.\r\n    Do you wish to WRITE OVER it?  "),
            2);
  EXPECT_EQ(count_of(r.output, kSystemPrompt), 3);
  EXPECT_EQ(read_file("OLD.SYS"), "\x4B\x82");  // replaced: created and closed empty

  const DialogRun again = run("L.DAT\n\n\n\nOUT.SYS\n", state);
  ASSERT_EQ(again.result, DialogResult::proceed);
  EXPECT_TRUE(std::filesystem::exists("OUT.SYS.SYS"));
}

TEST_F(Dialog, TheDataFileIsNeverReplacedByTheSystemFile) {
  write_file("X.SYS", "1\n2\n");
  const DialogRun r = run("X.SYS\nN\n1\n\nA\n\n\nX\nX2\n", state);
  ASSERT_EQ(r.result, DialogResult::proceed);
  // X.SYS is the data file: asked again without the overwrite question.
  EXPECT_EQ(count_of(r.output, kSystemPrompt), 2);
  EXPECT_EQ(count_of(r.output, "WRITE OVER"), 0);
  EXPECT_EQ(read_file("X.SYS"), "1\n2\n");
  EXPECT_TRUE(std::filesystem::exists("X2.SYS"));
}

TEST_F(Dialog, QuickModeAsksNothingMore) {
  write_file("survey.DAT", "!a comment\nA B\n1 2\n");
  write_file("survey.SYS", "old");
  state.value_type = 1;
  const DialogRun r = run("  -survey\n", state);
  ASSERT_EQ(r.result, DialogResult::proceed);
  EXPECT_EQ(r.output, kDataPrompt);
  EXPECT_EQ(state.nv, 2);
  EXPECT_EQ(state.value_type, 2);
  EXPECT_EQ(state.comment_count, 1);
  EXPECT_EQ(read_file("survey.SYS"), "\x4B\x82");  // replaced without asking
}

TEST_F(Dialog, CommandLineNameNotFound) {
  write_file("survey.DAT", "A B\n1 2\n");
  DialogState dialog;
  dialog.command_line = true;
  dialog.file_name = "SURVEY";
  dialog.file_name.resize(kFileNameLength, ' ');
  // SURVEY.DAT is found under its lower-case name: nothing is asked.
  DialogRun r = run("", state, dialog);
  ASSERT_EQ(r.result, DialogResult::proceed);
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(std::filesystem::exists("SURVEY.SYS"));  // named as given
  // NOSUCH.DAT is not: the name is asked for, and a name without "-" leaves
  // the quick mode.
  dialog.file_name = "NOSUCH";
  dialog.file_name.resize(kFileNameLength, ' ');
  r = run("D.DAT\nN\n", state, dialog);
  EXPECT_EQ(r.result, DialogResult::end_of_input);
  EXPECT_EQ(r.output,
            std::string(" File not found.  Please reenter:  ") + kNamesQuestion + kCountPrompt);
}

TEST_F(Dialog, EndOfInputAnywhereClosesEverything) {
  write_file("OUT.SYS", "old");
  const std::string full = "D.DAT\nN\n2\nN\nA\nB\nS\nY\nS\n1\n2\nOUT\nY\n";
  // Cut the answers after each line: every cut ends the dialog cleanly.
  for (std::size_t at = full.find('\n'); at + 1 < full.size(); at = full.find('\n', at + 1)) {
    const std::string typed = full.substr(0, at + 1);
    SCOPED_TRACE(typed);
    const DialogRun r = run(typed, state);
    EXPECT_EQ(r.result, DialogResult::end_of_input);
    EXPECT_FALSE(r.data_open);
    EXPECT_EQ(read_file("OUT.SYS"), "old");
  }
  EXPECT_EQ(run("", state).result, DialogResult::end_of_input);
  EXPECT_EQ(run(full, state).result, DialogResult::proceed);
}

TEST_F(Dialog, DataFilesWithoutDataOrWithFaultyLabels) {
  write_file("EMPTY.DAT", "\n!only a comment\n");
  DialogRun r = run("EMPTY.DAT\nY\n", state);
  EXPECT_EQ(r.result, DialogResult::no_data);
  EXPECT_FALSE(r.data_open);
  write_file("BAD.DAT", "A A\n1 2\n");
  r = run("-BAD\n", state);
  EXPECT_EQ(r.result, DialogResult::no_conversion);
  EXPECT_FALSE(r.data_open);
  EXPECT_FALSE(std::filesystem::exists("BAD.SYS"));
}

TEST_F(Dialog, MissingCodes) {
  state.nv = 5;
  {
    FileConsole console("x\nC\nabc\n9 9\n");
    DialogIo io{console.in, console.out};
    ASSERT_TRUE(ask_missing_codes(5, state, io));
    for (int j = 0; j < 5; ++j) EXPECT_EQ(state.missing_codes[j], 99.0);
    EXPECT_EQ(state.missing_codes[5], kMissingValue);
    close_unit(console.out);
    EXPECT_EQ(count_of(console.output(), " Enter common value:  "), 2);
  }
  {
    // An empty line is a field of blanks: 0. Only the first 20 columns count.
    FileConsole console("\n\nC\n" + std::string(20, ' ') + "7\n");
    DialogIo io{console.in, console.out};
    ASSERT_TRUE(ask_missing_codes(2, state, io));
    EXPECT_EQ(state.missing_codes[0], 0.0);
    ASSERT_TRUE(ask_missing_codes(2, state, io));
    EXPECT_EQ(state.missing_codes[0], 0.0);
  }
  {
    FileConsole console("S\n\n99\n-1D36\n  9 9\n1 x\n1E1\n");
    DialogIo io{console.in, console.out};
    ASSERT_TRUE(ask_missing_codes(5, state, io));
    EXPECT_EQ(state.missing_codes[0], kMissingValue);
    EXPECT_EQ(state.missing_codes[1], 99.0);
    EXPECT_EQ(state.missing_codes[2], kMissingValue);
    EXPECT_EQ(state.missing_codes[3], 99.0);
    EXPECT_EQ(state.missing_codes[4], 10.0);
    close_unit(console.out);
    EXPECT_EQ(count_of(console.output(), " Enter missing value for variable  5  [-1D36]:  "), 2);
  }
  {
    FileConsole console("S\n1\n");
    DialogIo io{console.in, console.out};
    EXPECT_FALSE(ask_missing_codes(2, state, io));  // the input ends
  }
}

// The whole program on a console in memory: the quick mode converts a file
// and the dialog ends with the input, writing only to that console.
TEST_F(Dialog, TheProgramRunsOnTheConsoleItIsGiven) {
  Unit console;
  open_memory_unit(console, UnitKind::terminal, "-L\n");
  char program[] = "dcv";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(run_dcv(1, argv, console), 0);
  EXPECT_NE(console.written.find("Enter the name of the data file"), std::string::npos)
      << console.written;
  EXPECT_FALSE(read_file("L.SYS").empty()) << "the quick mode wrote the system file";
}

}  // namespace
