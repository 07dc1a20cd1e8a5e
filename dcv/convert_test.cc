/*
 * Tests the reading of a data file's leading section and label lines, and convert_data, by writing
 * real files in a scratch directory and collecting the console as text records. read_top follows
 * the dialog's order: reset_for_dialog, then read_file_comments, then read_file_labels only when a
 * label line is left. convert runs convert_data on a state that state_with prepares. The system
 * file is checked byte by byte against records built with record, int16s and hex, and is also
 * decoded by framed_records without the system-file module. Table-driven cases pair each input
 * with its expected console lines, and a randomized test covers arbitrary bytes.
 */
#include "dcv/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/system_file.h"
#include "dcv/test_support.h"

namespace {

using dcv_test::FileConsole;
using dcv_test::read_file;
using dcv_test::ScratchDirectory;
using dcv_test::write_file;

// The copy keeps all the array's characters, so trailing blanks are part of the compared text.
std::string text_of(const CommentLine& line) { return std::string(line.data(), line.size()); }
std::string text_of(const VariableLabel& label) { return std::string(label.data(), label.size()); }
// Pads with blanks, or cuts, to exactly n characters, the fixed width of a comment (72) or a label
// field.
std::string padded(std::string text, std::size_t n) {
  text.resize(n, ' ');
  return text;
}

// Reads the leading section and the labels of a data file.
struct LabelRun {
  // Stays false when the leading section returns no_data, because the labels are then never read.
  bool ok = false;
  CommentsResult comments = CommentsResult::ok;
  std::vector<std::string> console;
};

// Each call rewrites DATA.DAT and resets the state, so one ConversionState can serve several
// calls, as the tests at 514 to 517 do.
LabelRun read_top(const std::string& bytes, ConversionState& state) {
  write_file("DATA.DAT", bytes);
  DataFile data;
  EXPECT_TRUE(data.open("DATA.DAT"));
  FileConsole console;
  reset_for_dialog(state);
  LabelRun run;
  run.comments = read_file_comments(data, state);
  // After no_data there is no label line to read, so read_file_labels is skipped, just as the
  // dialog would skip it.
  if (run.comments == CommentsResult::ok) run.ok = read_file_labels(data, state, console.out);
  // The console unit is closed before its records are collected.
  close_unit(console.out);
  run.console = console.records();
  return run;
}

TEST(FileComments, BlankRemarkAndCommentLinesBeforeTheLabels) {
  ScratchDirectory scratch;
  ConversionState state;
  // The fourth line has blanks before its "!", and the text after the "!" keeps its own two
  // leading blanks: "  second".
  const LabelRun run =
      read_top("\n;a remark\n!First comment\n   !  second\nAGE, WT HT\n1 2 3\n", state);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(state.comment_count, 2);
  EXPECT_EQ(text_of(state.comments[0]), padded("First comment", 72));
  EXPECT_EQ(text_of(state.comments[1]), padded("  second", 72));
  ASSERT_EQ(state.nv, 3);
  EXPECT_EQ(text_of(state.labels[0]), "     AGE    ");
  EXPECT_EQ(text_of(state.labels[1]), "      WT    ");
  EXPECT_EQ(text_of(state.labels[2]), "      HT    ");
  EXPECT_TRUE(run.console.empty());
}

TEST(FileComments, CommentTextWidthAndLimits) {
  ScratchDirectory scratch;
  ConversionState state;
  std::string top;
  // With "!" at index 0 the kept text runs from index 1 to min(1 + 72, 80) = 73, so 72 of the 100
  // 'a's are kept.
  top += std::string("!") + std::string(100, 'a') + "\n";  // "!" in column 1: columns 2 to 73
  // With "!" at index 19 the text runs from index 20 to min(20 + 73, 80) = 80, so only 60 'b's
  // fit, padded to 72.
  top +=
      std::string(19, ' ') + std::string("!") + std::string(100, 'b') + "\n";  // columns 21 to 80
  // An empty comment still takes a slot and is stored as 72 blanks.
  top += "!\n";                                                                // a blank comment
  top += "!$ not the end\n";  // "$" would end the comment section
  // The "$" shift moves the text one column right, so the 72nd '$' drops off: one blank followed
  // by 71 '$'.
  top += std::string("!") + std::string(72, '$') + "\n";
  // Together with the five lines above there are 105 comments. Slots 5 to 99 take the first 95
  // "more" lines and the rest are dropped without a message.
  for (int i = 0; i < 100; ++i) top += "!more\n";  // only 100 are kept
  // "X" is the label line and "1" a data line. The labels must read for run.ok to be true.
  const LabelRun run = read_top(top + "X\n1\n", state);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(state.comment_count, 100);
  EXPECT_EQ(text_of(state.comments[0]), std::string(72, 'a'));
  EXPECT_EQ(text_of(state.comments[1]), padded(std::string(60, 'b'), 72));
  EXPECT_EQ(text_of(state.comments[2]), std::string(72, ' '));
  EXPECT_EQ(text_of(state.comments[3]), padded(" $ not the end", 72));
  EXPECT_EQ(text_of(state.comments[4]), std::string(" ") + std::string(71, '$'));
  EXPECT_EQ(text_of(state.comments[99]), padded("more", 72));
}

// A file that holds only blank, remark or comment lines has no label line, and read_file_comments
// reports no_data.
TEST(FileComments, NothingAfterTheLeadingSection) {
  ScratchDirectory scratch;
  ConversionState state;
  EXPECT_EQ(read_top("", state).comments, CommentsResult::no_data);
  EXPECT_EQ(read_top("\n;remark\n!comment\n   \n", state).comments, CommentsResult::no_data);
  // Text beyond column 80 does not count: the line is blank.
  EXPECT_EQ(read_top(std::string(80, ' ') + "X\n", state).comments, CommentsResult::no_data);
}

// When ok is true, labels_or_message holds the expected labels; otherwise it holds the console
// lines of the refusal.
struct LabelRow {
  const char* note;
  std::string top;
  bool ok;
  std::vector<std::string> labels_or_message;
};

// The label rows expect labels 12 characters wide with the name placed inside the field, and
// refusals that number the variable from 1 in a two-column field.
const std::vector<LabelRow> kLabelRows = {
    {"a trailing comma continues the list",
     "A B,\nC\n",
     true,
     {"       A    ", "       B    ", "       C    "}},
    {"blank lines after a continued line", "A,\n\n  \nB\n", true, {"       A    ", "       B    "}},
    {"commas and blanks in any number",
     ",,A ,, B,C\n",
     true,
     {"       A    ", "       B    ", "       C    "}},
    {"lower case, subscripts, the longest label",
     "age x(3) X3 abcdefgh(12)\n",
     true,
     {"     AGE    ", "       X(3) ", "      X3    ", "ABCDEFGH(12)"}},
    {"the file ends after a trailing comma",
     "A B,\n",
     false,
     {" End of file encountered while reading labels."}},
    {"the file ends in blank lines after a comma",
     "A,\n\n",
     false,
     {" End of file encountered while reading labels."}},
    {"a name of 13 characters",
     "A ABCDEFGHIJKLM\n",
     false,
     {" Label for variable  2 is too long: ABCDEFGHIJKLM"}},
    {"a quoted name is named without its quotes",
     "\"spontaneous_abortions\" B\n",
     false,
     {" Label for variable  1 is too long: spontaneous_abortions"}},
    {"a name part of 9",
     "A ABCDEFGHI\n",
     false,
     {" Illegal label for variable  2:  ABCDEFGHI   ", " The name is longer than 8 characters."}},
    {"the name as upper-cased before the fault",
     "a.b\n",
     false,
     {" Illegal label for variable  1:  A.b         ",
      " A name holds only letters, digits and the underscore."}},
    {"a digit first",
     "1X\n",
     false,
     {" Illegal label for variable  1:  1X          ", " A name must begin with a letter."}},
    {"a subscript with a leading zero",
     "X(01)\n",
     false,
     {" Illegal label for variable  1:  X(01)       ",
      " A subscript is (0) to (99), without a leading zero."}},
    {"tabs separate names as they separate values",
     "A\tB\t\n",
     true,
     {"       A    ", "       B    "}},
    {"double quotes around a name are dropped",
     "\"A\",\"b c\" \"C\"\n",
     false,
     {" Illegal label for variable  2:  B c         ",
      " A name holds only letters, digits and the underscore."}},
    {"a quoted name without its quotes",
     "\"Age\"\t\"SEX\"\n",
     true,
     {"     AGE    ", "     SEX    "}},
    {"the same name in two cases",
     "age AGE\n",
     false,
     {" Duplicate label for variables  1 and  2:       AGE    "}},
    {"a duplicate on a later line",
     "A B,\nC B\n",
     false,
     {" Duplicate label for variables  2 and  4:         B    "}},
};

// Each row gets a fresh state and file, and SCOPED_TRACE names the row in any failure message.
TEST(FileLabels, Rows) {
  ScratchDirectory scratch;
  for (const LabelRow& row : kLabelRows) {
    SCOPED_TRACE(row.note);
    ConversionState state;
    const LabelRun run = read_top(row.top, state);
    ASSERT_EQ(run.ok, row.ok);
    if (row.ok) {
      ASSERT_EQ(state.nv, static_cast<int>(row.labels_or_message.size()));
      for (int v = 0; v < state.nv; ++v)
        EXPECT_EQ(text_of(state.labels[v]), row.labels_or_message[v]);
      // A successful label read writes nothing on the console.
      EXPECT_TRUE(run.console.empty());
    } else {
      EXPECT_EQ(run.console, row.labels_or_message);
    }
  }
}

// The names run over 13 lines because a comma and a line end follow every 20th name. After V256
// (256 % 20 = 16) a blank comes instead, so the list ends on that line.
TEST(FileLabels, AtMost256Variables) {
  ScratchDirectory scratch;
  std::string names;
  for (int i = 1; i <= 256; ++i) {
    names += 'V';
    names += std::to_string(i);
    names += i % 20 == 0 ? ",\n" : " ";
  }
  ConversionState state;
  ASSERT_TRUE(read_top(names + "\n", state).ok);
  EXPECT_EQ(state.nv, 256);
  EXPECT_EQ(text_of(state.labels[255]), "    V256    ");
  // " V257" goes on the last line and makes name 257, which is refused as soon as the count passes
  // kMaxVariables.
  const LabelRun run = read_top(names + " V257\n", state);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.console, std::vector<std::string>{" Too many variables.  dcv has a limit of256"});
}

TEST(FileLabels, TextPastColumn1023IsRefusedWithItsLine) {
  // Names there would be dropped, or cut into a shorter valid name.
  const std::vector<std::string> kRefused{
      " The label line on line 2 goes on past column 1023, where",
      " its names would be cut off.  End the line with a comma and go on",
      " with the names on the next line."};
  // ok says whether the labels are expected to read, giving two names, or whether the three-line
  // refusal is expected.
  struct Case {
    const char* why;
    std::string top;
    bool ok;
  } cases[] = {
      {"a name alone in column 1024", "A,\n" + std::string(1023, ' ') + "Z\nB\n", false},
      {"names far past the cut", "A,\nAGE" + std::string(1020, ' ') + "SEX WEIGHT\n", false},
      {"a name cut in the middle", "A,\n" + std::string(1020, ' ') + "WEIGHT\n", false},
      {"blanks past the cut", "A,\nB" + std::string(2000, ' ') + "\n", true},
      {"a name ending in column 1023", "A,\n" + std::string(1020, ' ') + "AGE\n", true},
  };
  // Each case gets its own scratch directory and state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDirectory scratch;
    ConversionState state;
    const LabelRun run = read_top(c.top, state);
    EXPECT_EQ(run.ok, c.ok);
    if (c.ok) {
      // Both accepted cases end with two names: "A" and the name on the second line.
      EXPECT_EQ(state.nv, 2);
    } else {
      EXPECT_EQ(run.console, kRefused);
    }
  }
}

// --- convert_data -----------------------------------------------------------

struct Conversion {
  // The value convert_data returned; this line only sets a default.
  ConvertResult result = ConvertResult::done;
  std::vector<std::string> console;
  // The bytes found under the system file's name after the run. After a failed run these are
  // whatever was there before, or nothing.
  std::string system_file;
};

// Converts `data_lines` (the data section only) with the state given.
Conversion convert(const std::string& data_lines, ConversionState& state,
                   const std::string& system_name = "OUT.SYS") {
  // Only the data section is written here, so the file holds no comment or label lines and the
  // labels come from the state.
  write_file("DATA.DAT", data_lines);
  DataFile data;
  EXPECT_TRUE(data.open("DATA.DAT"));
  RecordFile system_file;
  EXPECT_TRUE(create_record_file(system_file, system_name));
  FileConsole console;
  Conversion run;
  run.result = convert_data(data, system_file, state, console.out);
  // The header promises that both files are closed in every outcome. These two checks hold it to
  // that on every conversion in the tests.
  EXPECT_FALSE(data.is_open());
  EXPECT_EQ(system_file.stream, nullptr);
  close_unit(console.out);
  run.console = console.records();
  // Read by name rather than through the RecordFile, so an abandoned conversion shows the old
  // file, or none.
  run.system_file = read_file(system_name);
  return run;
}

// Every missing code stays at kMissingValue after reset_for_dialog, so a test sets one only where
// it wants values turned into missing.
ConversionState state_with(std::vector<std::string> names, int value_type) {
  ConversionState state;
  reset_for_dialog(state);
  state.nv = static_cast<int>(names.size());
  for (int j = 0; j < state.nv; ++j)
    state.labels[j] = label_form(names[j], static_cast<int>(names[j].size()));
  state.value_type = value_type;
  return state;
}

// One record of fewer than 128 bytes: its length, the bytes, its length.
std::string record(const std::string& bytes) {
  // The length is stored in one char before and after the bytes. framed_records treats 0x81 and
  // 0x82 as markers, so lengths stay below 128.
  const char n = static_cast<char>(bytes.size());
  return n + bytes + n;
}
std::string int16s(std::initializer_list<int> values) {
  std::string bytes;
  // Low byte first: 30 becomes 0x1E 0x00, the order the expected system-file bytes use.
  for (int v : values) bytes += {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
  return bytes;
}
std::string hex(std::initializer_list<int> values) {
  std::string bytes;
  // Each int becomes one byte, so the expected bytes can be written out one at a time.
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

TEST(ConvertData, WritesTheSystemFileByteForByte) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"A", "BB"}, 2);
  // The comment is filled with blanks before its text is copied in, the same padding comment_from
  // gives.
  state.comments[0] = CommentLine{};
  state.comments[0].fill(' ');
  std::memcpy(state.comments[0].data(), "Two cases", 9);
  state.comment_count = 1;
  // missing_codes[1] applies to the second variable, so only B's value -1 is stored as the missing
  // value.
  state.missing_codes[1] = -1;  // the second value of the second case is missing
  const Conversion run = convert("1 2.5\n-3 -1\n", state);
  ASSERT_EQ(run.result, ConvertResult::done);

  // The expected file is a lead byte and three records from int16s, then each comment, a record of
  // 72 '$' that ends the comments, and a record giving NV and the value type. One record per label
  // follows, then one per case holding NV little-endian doubles, then the 0x82 end byte.
  const std::string expected =
      hex({0x4B}) + record(int16s({30, 0, 0})) + record(padded("Two cases", 72)) +
      record(std::string(72, '$')) + record(int16s({2, 1, 2})) + record("       A    ") +
      record("      BB    ") +
      record(hex({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0x40})) +  // 1, 2.5
      record(hex({0, 0, 0, 0, 0, 0, 0x08, 0xC0,                                    // -3
                  0xE3, 0x20, 0x79, 0xCF, 0xF9, 0x12, 0x68, 0xC7})) +              // missing
      hex({0x82});
  EXPECT_EQ(run.system_file, expected);

  // The blank record is the line that the "+" progress record replaces. The summary shows only the
  // last case, with the missing value printed as -.1000000000000E+37.
  EXPECT_EQ(
      run.console,
      (std::vector<std::string>{
          " ",
          "+    2 cases processed.",
          " Last case...",
          // 5X, 12A1, 10X, 12A1, 10X: the blanks before the next label stay
          std::string(5, ' ') + std::string("       A    ") + std::string(10, ' ') +
              std::string("      BB    ") + std::string(10, ' '),
          // 1X, G21.13 (F17.12 and four blanks), 1X, G21.13 (E21.13), 1X
          std::string(" ") + "  -3.000000000000" + "    " + " " + "  -.1000000000000E+37" + " ",
          " dcv.  All done.",
      }));
}

TEST(ConvertData, SinglePrecisionStoresAndShowsBinary32Values) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"X", "Y", "Z"}, 1);
  // A missing code of 0 turns Z's 0 into the missing value, which is stored as four binary32
  // bytes.
  state.missing_codes[2] = 0;
  const Conversion run = convert("0.1 -2 0\n", state);
  ASSERT_EQ(run.result, ConvertResult::done);
  // The shape record (3, 1, 1) has value type 1, and each case record holds 3 × 4 = 12 bytes.
  const std::string header = hex({0x4B}) + record(int16s({30, 0, 0})) +
                             record(std::string(72, '$')) + record(int16s({3, 1, 1})) +
                             record("       X    ") + record("       Y    ") +
                             record("       Z    ");
  EXPECT_EQ(run.system_file, header +
                                 record(hex({0xCD, 0xCC, 0xCC, 0x3D,      // 0.1 in binary32
                                             0x00, 0x00, 0x00, 0xC0,      // -2
                                             0xCE, 0x97, 0x40, 0xFB})) +  // missing
                                 hex({0x82}));
  // 0.1 shows as its binary32 value, 0.100000001490116..., in G14.7.
  ASSERT_EQ(run.console.size(), 6u);
  // In single precision the label line has three blanks after each 12-character label, where
  // double precision has ten.
  EXPECT_EQ(run.console[3], std::string(" ") + "       X    " + "   " + "       Y    " + "   " +
                                "       Z    " + "   ");
  EXPECT_EQ(run.console[4], std::string(" ") + "  .1000000    " + " " + " -2.000000    " + " " +
                                " -.1000000E+37" + " ");
}

TEST(ConvertData, MissingCodesCompareTheValuesRead) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"V"}, 2);
  state.missing_codes[0] = 99;
  // 99, 99.0, 9.9E1 and 990d-1 all read as the double 99 and match the code, so four values are
  // missing. 99.5 does not match.
  const Conversion run = convert("99\n99.0\n9.9E1\n99.5\n990d-1\n", state);
  ASSERT_EQ(run.result, ConvertResult::done);
  RecordFile file;
  // The file is read back through the system-file module to check the stored values rather than
  // their bytes.
  ASSERT_TRUE(open_record_file(file, "OUT.SYS"));
  SystemFileHeader header;
  ASSERT_EQ(read_header(file, header), HeaderStatus::ok);
  std::vector<double> read;
  double value;
  CaseText text;
  while (read_case(file, header, std::span(&value, 1), std::span(&text, 1))) read.push_back(value);
  (void)close_record_file(file);
  EXPECT_EQ(read, (std::vector<double>{kMissingValue, kMissingValue, kMissingValue, 99.5,
                                       kMissingValue}));
}

// Progress is written when counter % 25 == 0, at 25 and 50, and the final count 60 is always
// written once the loop ends.
TEST(ConvertData, ProgressEvery25CasesAndTheFinalCount) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"N"}, 2);
  std::string lines;
  for (int i = 1; i <= 60; ++i) lines += std::to_string(i) + "\n";
  const Conversion run = convert(lines, state);
  ASSERT_EQ(run.result, ConvertResult::done);
  EXPECT_EQ(run.console,
            (std::vector<std::string>{
                " ",
                "+   25 cases processed.",
                "+   50 cases processed.",
                "+   60 cases processed.",
                " Last case...",
                std::string(5, ' ') + std::string("       N    ") + std::string(10, ' '),
                std::string(" ") + "   60.00000000000" + "    " + " ",
                " dcv.  All done.",
            }));
}

// A file of the cases before the fault would pass for the whole data set:
// nothing of the conversion is left, and a file of that name stays as it was.
TEST(ConvertData, AReadErrorNamesItsLineAndItemAndLeavesNoFile) {
  // bad_lines follows 36 good cases, so the fault is always in case 37, after the progress line
  // for 25.
  struct Case {
    const char* why;
    const char* bad_lines;  // after 36 good cases of two values
    const char* where;
  } cases[] = {
      {"a word", "37 abc\n38 1\n", " Line 37 holds \"abc\", which is not a number."},
      {"NA at a line's end", "37 NA\n", " Line 37 holds \"NA\", which is not a number."},
      {"a case over two lines", "37\n\n  1x\n", " Line 39 holds \"1x\", which is not a number."},
      {"a long item is cut", "37 \"averyveryveryveryveryveryveryverylongitem\"",
       " Line 37 holds \"\"averyveryveryveryveryveryveryverylongit\", which is not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDirectory scratch;
    // The old file must survive unchanged: abandon_record_file leaves no trace of the conversion.
    write_file("OUT.SYS", "the old file");
    ConversionState state = state_with({"A", "B"}, 2);
    std::string lines;
    // Each case sits on its own line, so case i begins on line i.
    for (int i = 1; i <= 36; ++i) lines += std::to_string(i) + " 1\n";
    const Conversion run = convert(lines + c.bad_lines, state);
    ASSERT_EQ(run.result, ConvertResult::read_error);
    EXPECT_EQ(run.console, (std::vector<std::string>{
                               " ",
                               "+   25 cases processed.",
                               " Error reading data file.  Processing ceases.",
                               " Last case processed successfully was    36",
                               c.where,
                               " No .SYS file is written; a file of that name stays as it was.",
                           }));
    EXPECT_EQ(run.system_file, "the old file");
    // No other file whose name begins with OUT.SYS may be left in the directory after the
    // abandoned conversion.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("OUT.SYS") && name != "OUT.SYS") << name << " was left";
    }
  }
}

TEST(ConvertData, NoCasesLeavesOutTheSummary) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"A"}, 2);
  // Blank lines hold no values, so the first read already reaches the end: counter is 0, the
  // summary is left out and the count is still written.
  const Conversion run = convert("\n  \n", state);
  ASSERT_EQ(run.result, ConvertResult::done);
  EXPECT_EQ(run.console,
            (std::vector<std::string>{" ", "+    0 cases processed.", " dcv.  All done."}));
}

TEST(ConvertData, ACaseCutShortByTheEndIsNotConverted) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"A", "B"}, 2);
  // The second case lacks its second value when the file ends, so it ends as end of data rather
  // than as an error, and only the first case counts.
  const Conversion run = convert("1 2\n3", state);
  ASSERT_EQ(run.result, ConvertResult::done);
  EXPECT_EQ(run.console[1], "+    1 cases processed.");
}

TEST(ConvertData, CountsWiderThanTheirFieldsUseMoreColumns) {
  ScratchDirectory scratch;
  // Single precision, so the million values of 1 stay below the overflow bound and need no
  // rounding note.
  ConversionState state = state_with({"A"}, 1);
  std::string lines;
  lines.reserve(2100000);
  // A million cases make the counts seven digits wide. write_count widens the 5-column and
  // 6-column fields to 7, so no blank is left between "was" and the number.
  for (int i = 0; i < 1000000; ++i) lines += "1\n";
  Conversion run = convert(lines + "x\n", state);
  ASSERT_EQ(run.result, ConvertResult::read_error);
  ASSERT_GE(run.console.size(), 5u);
  EXPECT_EQ(run.console[run.console.size() - 5], "+1000000 cases processed.");
  EXPECT_EQ(run.console[run.console.size() - 3], " Last case processed successfully was1000000");
  EXPECT_EQ(run.console[run.console.size() - 2],
            " Line 1000001 holds \"x\", which is not a number.");
  // 2 × 100000 characters are 100000 lines of "1\n". The run ends normally, and the final count
  // "+100000" is the fifth record from the end, before the summary's four.
  run = convert(lines.substr(0, 2 * 100000), state);
  EXPECT_EQ(run.console[run.console.size() - 5], "+100000 cases processed.");
}

TEST(ConvertData, ValuesBeyondBinary32AreErrorsInSinglePrecision) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"A"}, 1);
  // A missing code of 1e39, beyond binary32, marks that value missing before the range check, so
  // it is not an error.
  state.missing_codes[0] = 1e39;
  // The largest binary32 value and one that rounds to it are fine; a
  // missing code beyond the range is written as missing.
  Conversion run = convert("3.4028235e38\n3.40282356e38\n1e39\n3.5e38\n", state);
  ASSERT_EQ(run.result, ConvertResult::read_error);
  ASSERT_GE(run.console.size(), 3u);
  EXPECT_EQ(run.console[run.console.size() - 3], " Last case processed successfully was     3");
  EXPECT_EQ(run.console[run.console.size() - 2],
            " The case ending on line 4 holds a value beyond single precision.");
  // Double precision takes the value.
  state.value_type = 2;
  // With value type 2 the binary32 check is skipped and the same value converts.
  run = convert("3.5e38\n", state);
  EXPECT_EQ(run.result, ConvertResult::done);
}

TEST(ConvertData, NullValuesKeepTheValuesOfTheConversionBefore) {
  ScratchDirectory scratch;
  ConversionState state = state_with({"A", "B"}, 2);
  // The first conversion leaves current holding 3 and 4. The second conversion uses the same state
  // without resetting it.
  convert("1 2\n3 4\n", state);
  // The empty first field is a null, so A keeps the 3 left in current, and B reads 5.
  const Conversion run = convert(",5\n", state);
  const auto last_case = std::find(run.console.begin(), run.console.end(), " Last case...");
  ASSERT_LT(last_case + 2, run.console.end());
  EXPECT_EQ(*(last_case + 2), std::string(" ") + "   3.000000000000" + "    " + " " +
                                  "   5.000000000000" + "    " + " ");
}

// Data that reads as described but is probably not what the user meant
// gets a note before "All done"; the values read stay the same.
TEST(ConvertData, NotesOnNullValuesAndCasesRunningAcrossLines) {
  // These prefixes find each note among the console records. Any note that is not found leaves its
  // field empty or false.
  const std::string kNulls = " Note: null values (empty fields) met: ";
  const std::string kRunOn = " across line ends, first the case that begins on line ";
  const std::string kDropped = " Note: values after the last variable of a case were left out: ";
  const std::string kDroppedLine = " The first line with such values is line ";
  const std::string kFewerNames =
      " Note: the label line has fewer names (3) than the data lines have";
  // nulls and run_on hold the expected number as text. dropped holds the count and the first line
  // joined by a blank.
  struct Case {
    const char* why;
    const char* lines;      // three variables
    std::string nulls;      // the note's count, or empty for no note
    std::string run_on;     // the note's line, or empty for no note
    std::string dropped{};  // values left after cases: count and first line
    bool fewer_names = false;
  } cases[] = {
      {"one case a line", "1 1 5\n1 0 6\n", "", ""},
      {"trailing commas and blank lines", "1,1,5,\n\n1,0,6,\n", "", ""},
      {"every case over two lines", "1 1\n5\n1 0\n6\n", "", ""},
      {"a spreadsheet's empty cells", "1,1,5\n1,0,\n2,1,7\n2,0,8\n", "", "2", "2 3"},
      {"an empty cell inside a line", "1,1,5\n1,,6\n2,,,\n", "3", ""},
      {"a case cut short runs on", "1 2\n3\n4 5 6\n", "", "1"},
      {"the first case whole, the next cut short", "1 1 5\n1 0\n6 2 1 9\n", "", "2", "3 3"},
      {"a repeat of nulls", "1 1 5\n1 2*\n", "2", ""},
      {"a long line's values beyond the case", "1 2 3\n4 5 6 7\n8 9 1\n", "", "", "1 2"},
      {"slashes end cases early", "1 2 3\n4 /\n5 6 / 7 8\n9 /\n", "", ""},
      {"a case over two lines ended by a slash", "1 2 3\n4\n5 /\n6 7 8\n", "", ""},
      {"every line one value too many: a row name", "1 1 5 7\n2 1 0 6\n", "", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDirectory scratch;
    ConversionState state = state_with({"S", "Y", "X"}, 2);
    const Conversion run = convert(c.lines, state);
    ASSERT_EQ(run.result, ConvertResult::done);
    ASSERT_EQ(run.console.back(), " dcv.  All done.");
    std::string nulls;
    std::string run_on;
    std::string dropped;
    bool fewer_names = false;
    // Strips the prefix and the last character, the period that ends the note.
    auto number_after = [](const std::string& line, const std::string& text) {
      return line.substr(text.size(), line.size() - text.size() - 1);
    };
    for (const std::string& line : run.console) {
      if (line.starts_with(kNulls))
        nulls = line.substr(kNulls.size(), line.find('.') - kNulls.size());
      if (line.starts_with(kRunOn)) run_on = number_after(line, kRunOn);
      if (line.starts_with(kDropped)) dropped = number_after(line, kDropped);
      if (line.starts_with(kDroppedLine))
        dropped.append(" ").append(number_after(line, kDroppedLine));
      fewer_names = fewer_names || line == kFewerNames;
    }
    EXPECT_EQ(nulls, c.nulls);
    EXPECT_EQ(run_on, c.run_on);
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(fewer_names, c.fewer_names);
  }
}

TEST(ConvertData, AFullDiskIsReportedAndNeverCalledDone) {
  ScratchDirectory scratch;
  std::error_code error;
  // The system file is a symbolic link to /dev/full. Writing through it fails as a full disk
  // would.
  std::filesystem::create_symlink("/dev/full", "FULL.SYS", error);
  if (error) GTEST_SKIP() << "no /dev/full here";
  ConversionState state = state_with({"A"}, 2);
  std::string lines;
  // 200000 cases of 10 bytes each (length byte, one double, length byte) come to more than the 1
  // MiB buffer, so the writes reach the device during the run.
  for (int i = 0; i < 200000; ++i) lines += "1\n";
  write_file("DATA.DAT", lines);
  DataFile data;
  ASSERT_TRUE(data.open("DATA.DAT"));
  RecordFile system_file;
  ASSERT_TRUE(create_record_file(system_file, "FULL.SYS"));
  FileConsole console;
  EXPECT_EQ(convert_data(data, system_file, state, console.out), ConvertResult::write_error);
  close_unit(console.out);
  const std::vector<std::string> records = console.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[records.size() - 2], " Error writing the SYSTAT file.  Processing ceases.");
  EXPECT_EQ(records.back(), " No .SYS file is written; a file of that name stays as it was.");
  // The link itself is not removed: a file of that name stays as it was.
  EXPECT_TRUE(std::filesystem::is_symlink("FULL.SYS"));
  // "All done" must not appear anywhere, whether the failure was met while writing cases or when
  // closing.
  for (const std::string& line : records) EXPECT_NE(line, " dcv.  All done.");
  EXPECT_FALSE(data.is_open());
}

}  // namespace

// --- an outside reader ---------------------------------------------------------

// What R's foreign::read.systat returned for the files dcv wrote from
// testdata/READBACK.DAT with the common missing code -9, in double and in
// single precision (testdata/read_back.R prints it). R reads the double
// missing value as NA; in single precision it does not know the missing
// value and shows the binary32 value nearest to -1.0E36 itself.
const char kOutsideReader[] = R"(file RBDOUBLE.SYS
names ID DOSE WT.1. WT.2. SCORE
case 1 1 0.10000000000000001 70.5 NA 3
case 2 2 0.001 68.25 71 NA
case 3 3 123456.789 68.25 72.125 10000000000
case 4 4 -2.4999999999999999e-07 NA NA 0.33333333333333331
file RBSINGLE.SYS
names ID DOSE WT.1. WT.2. SCORE
case 1 1 0.10000000149011612 70.5 -9.9999996169031625e+35 3
case 2 2 0.0010000000474974513 68.25 71 -9.9999996169031625e+35
case 3 3 123456.7890625 68.25 72.125 10000000000
case 4 4 -2.4999999936881068e-07 -9.9999996169031625e+35 -9.9999996169031625e+35 0.3333333432674408
)";

// The records of a record file, decoded here without the system-file
// module, as an outside reader would.
std::vector<std::string> framed_records(const std::string& bytes) {
  std::vector<std::string> records;
  // Every record file starts with the lead byte 0x4B, so framing begins at index 1.
  EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0x4B);
  std::string current;
  for (std::size_t i = 1;;) {
    const auto length = static_cast<unsigned char>(bytes.at(i));
    // 0x82 ends the file and must be its last byte. Any bytes after it would fail this check.
    if (length == 0x82) {
      EXPECT_EQ(i + 1, bytes.size());
      return records;
    }
    // 0x81 frames a full 128-byte piece of a longer record, continued by the next piece. Any other
    // length frames the record's last or only piece.
    const std::size_t n = length == 0x81 ? 128 : length;
    current += bytes.substr(i + 1, n);
    // The length byte after the bytes must repeat the one before them.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(i + 1 + n)), length);
    i += n + 2;
    // Pieces add up in current until a piece not marked 0x81 closes the record.
    if (length != 0x81) {
      records.push_back(current);
      current.clear();
    }
  }
}

TEST(ConvertData, AnOutsideReaderSeesTheValuesWritten) {
  // The test runs in the build tree: the source folder comes from the
  // environment, as in every test that reads files of the source tree.
  const char* root = std::getenv("SOURCE_DIR");
  // Without SOURCE_DIR the test data is looked for next to this source file.
  const std::filesystem::path source =
      root != nullptr ? std::filesystem::path(root) / "dcv" / "testdata"
                      : std::filesystem::path(__FILE__).parent_path() / "testdata";
  const std::string data_text = read_file((source / "READBACK.DAT").string());
  ASSERT_FALSE(data_text.empty());
  ScratchDirectory scratch;

  // R's report, file by file: the names, then one line of values per case.
  std::istringstream report(kOutsideReader);
  std::string line;
  // Skips the first "file" line. The loop reads the rest of the report in order.
  std::getline(report, line);
  // Double precision comes first, then single, the order of the files in kOutsideReader.
  for (const int value_type : {2, 1}) {
    SCOPED_TRACE(value_type);
    ConversionState state;
    reset_for_dialog(state);
    write_file("DATA.DAT", data_text);
    DataFile data;
    ASSERT_TRUE(data.open("DATA.DAT"));
    FileConsole console;
    ASSERT_EQ(read_file_comments(data, state), CommentsResult::ok);
    ASSERT_TRUE(read_file_labels(data, state, console.out));
    // Every variable gets -9 as its missing code, as in the files R read.
    for (int j = 0; j < state.nv; ++j) state.missing_codes[j] = -9;
    state.value_type = value_type;
    RecordFile system_file;
    ASSERT_TRUE(create_record_file(system_file, "OUT.SYS"));
    ASSERT_EQ(convert_data(data, system_file, state, console.out), ConvertResult::done);

    const std::vector<std::string> records = framed_records(read_file("OUT.SYS"));
    // One record each for the lead, the comment, the '$' end of the comments and the shape, then
    // five labels and four cases: 13 in all.
    ASSERT_EQ(records.size(), 1u + 1 + 1 + 1 + 5 + 4);  // lead, comment, end, shape, labels, cases
    // R names the variables by their labels (with "." for parentheses).
    std::getline(report, line);
    std::string names = "names";
    for (int j = 0; j < 5; ++j) {
      // R shows the labels without their blanks, so each label is trimmed at both ends before
      // comparing.
      std::string label = records[4 + j].substr(records[4 + j].find_first_not_of(' '));
      label = label.substr(0, label.find_last_not_of(' ') + 1);
      for (char& c : label)
        if (c == '(' || c == ')') c = '.';
      names += " " + label;
    }
    EXPECT_EQ(line, names);
    for (int k = 0; k < 4; ++k) {
      std::getline(report, line);
      std::istringstream words(line);
      std::string word;
      words >> word >> word;  // "case", its number
      const std::string& record = records[9 + k];
      // Five values of 8 bytes give 40 in double precision, and five of 4 bytes give 20 in single.
      ASSERT_EQ(record.size(), value_type == 2 ? 40u : 20u);
      for (int j = 0; j < 5; ++j) {
        words >> word;
        double stored = 0;
        if (value_type == 2) {
          // The stored bytes are copied straight into a double, which reads them in the host's
          // byte order.
          std::memcpy(&stored, record.data() + 8 * j, 8);
        } else {
          float single = 0;
          std::memcpy(&single, record.data() + 4 * j, 4);
          stored = single;
        }
        // R's NA stands for the double missing value. In single precision R prints the binary32
        // missing value as a number, and that number must equal the stored float widened to
        // double.
        const double seen = word == "NA" ? kMissingValue : std::strtod(word.c_str(), nullptr);
        EXPECT_EQ(stored, seen) << "case " << k + 1 << " value " << j + 1;
      }
    }
    // Reads the "file" line of the next file, or nothing after the last one.
    std::getline(report, line);  // the next file
  }
}

// Whatever a data file holds, reading its top and converting it ends, with
// both files closed and a well-formed system file, or a message and no file.
TEST(ConvertData, ArbitraryBytesNeverCrashOrHang) {
  ScratchDirectory scratch;
  // A fixed seed makes every run draw the same 400 inputs.
  std::mt19937 random(7);
  // Characters that appear more than once in the alphabet are drawn more often.
  const std::string alphabet = " \t\t,,,//**..--++eEdD0123456789\r\n\n\n!;$()'\"aZ_\x1A";
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 600);
    for (int i = 0; i < length; ++i)
      bytes += random() % 50 == 0 ? static_cast<char>(random() % 256)
                                  : alphabet[random() % alphabet.size()];
    write_file("DATA.DAT", bytes);
    ConversionState state;
    reset_for_dialog(state);
    FileConsole console;
    // The DataFile is constructed with a value from 1 to 16 drawn for each round.
    DataFile data(1 + random() % 16);
    ASSERT_TRUE(data.open("DATA.DAT"));
    // Even rounds read the leading section and labels first. Odd rounds set NV from 1 to 5 and
    // read the whole file as data.
    if (round % 2 == 0) {
      if (read_file_comments(data, state) != CommentsResult::ok) continue;
      if (!read_file_labels(data, state, console.out)) continue;
    } else {
      state.nv = 1 + static_cast<int>(random() % 5);
    }
    state.value_type = 1 + static_cast<int>(random() % 2);
    RecordFile system_file;
    // Removing the old file first means that a file found afterwards can only come from this
    // conversion.
    std::filesystem::remove("OUT.SYS");
    ASSERT_TRUE(create_record_file(system_file, "OUT.SYS"));
    const ConvertResult result = convert_data(data, system_file, state, console.out);
    // The scratch disk accepts every write, so a run must end as done or as a read error.
    EXPECT_NE(result, ConvertResult::write_error);
    EXPECT_FALSE(data.is_open());
    // Only a done conversion leaves OUT.SYS, because a read error abandons it.
    EXPECT_EQ(std::filesystem::exists("OUT.SYS"), result == ConvertResult::done);
    if (result != ConvertResult::done) continue;
    const std::string written = read_file("OUT.SYS");
    ASSERT_FALSE(written.empty());
    // A finished file always ends with the 0x82 end marker.
    EXPECT_EQ(static_cast<unsigned char>(written.back()), 0x82);
  }
}
