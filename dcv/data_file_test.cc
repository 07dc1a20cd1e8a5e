/*
 * Checks DataFile against a table of byte inputs, each read whole through read_line, once from a
 * regular file and once through a pipe fed by a writer thread. The two paths handle trailing
 * Ctrl-Z/NUL runs differently: a regular file is measured once, and a pipe holds the run back.
 * Both must still give the same lines. Each table row runs with buffers of 65536, 2, 3 and 7
 * bytes, so line ends, CR LF pairs, padding runs and the byte-order mark fall across refills.
 * Separate tests cover cutting and set-back of a long line, dropping the rest of a part-read line,
 * and opening by name.
 */
#include "dcv/data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dcv/test_support.h"

namespace {

using dcv_test::ScratchDirectory;
using dcv_test::write_file;

// Reads until read_line returns false; the default length equals kLongestTextLine, so no line in
// the table is cut.
std::vector<std::string> all_lines(DataFile& data, std::size_t length = 1024) {
  std::vector<std::string> lines;
  std::string line;
  while (data.read_line(line, length)) lines.push_back(line);
  return lines;
}

struct LineRow {
  const char* note;
  std::string bytes;
  std::vector<std::string> lines;
};

// Rows holding NUL bytes build their std::string with an explicit length, since a plain literal
// would stop at the first NUL.
const std::vector<LineRow> kLineRows = {
    {"LF", "a\nb\n", {"a", "b"}},
    {"CR LF", "a\r\nb\r\n", {"a", "b"}},
    {"a CR that is not before an LF stays", "a\rb\r\n", {"a\rb"}},
    {"a last line without a line end", "a\nb", {"a", "b"}},
    {"a CR as the last byte ends the line", "a\nb\r", {"a", "b"}},
    {"empty lines", "\n\n", {"", ""}},
    {"nothing", "", {}},
    {"Ctrl-Z at the very end", "a\n\x1A", {"a"}},
    {"Ctrl-Z and NULs at the very end of an unfinished line",
     std::string("a\nb\x1A\0\x1A\0", 7),
     {"a", "b"}},
    {"only Ctrl-Z", "\x1A\x1A\x1A", {}},
    {"Ctrl-Z inside a line stays",
     "a\x1A"
     "b\n",
     {"a\x1A"
      "b"}},
    {"Ctrl-Z before a line end is not at the end", "a\n\x1A\n", {"a", "\x1A"}},
    {"a NUL inside a line stays", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    {"a long run of NULs before the last byte stays",
     std::string(40, '\0') + "x",
     {std::string(40, '\0') + "x"}},
    {"a byte-order mark at the start is skipped",
     "\xEF\xBB\xBF"
     "a b\n1 2\n",
     {"a b", "1 2"}},
    {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
    {"a byte-order mark before an empty line", "\xEF\xBB\xBF\nx", {"", "x"}},
    {"a byte-order mark later stays",
     "a\n\xEF\xBB\xBF"
     "b\n",
     {"a",
      "\xEF\xBB\xBF"
      "b"}},
    {"part of a mark stays",
     "\xEF\xBB"
     "a\n",
     {"\xEF\xBB"
      "a"}},
    {"part of a mark alone stays", "\xEF\xBB", {"\xEF\xBB"}},
};

// Regular files (measured once) and pipes (read as a stream) give the same
// lines, with buffers of every size.
class DataFileLines : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DataFileLines, FromARegularFile) {
  ScratchDirectory scratch;
  for (const LineRow& row : kLineRows) {
    SCOPED_TRACE(row.note);
    write_file("DATA.DAT", row.bytes);
    DataFile data(GetParam());
    ASSERT_TRUE(data.open("DATA.DAT"));
    EXPECT_EQ(all_lines(data), row.lines);
    EXPECT_FALSE(data.read_failed());
  }
}

TEST_P(DataFileLines, FromAPipe) {
  for (const LineRow& row : kLineRows) {
    SCOPED_TRACE(row.note);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The writer runs on its own thread so reading can start while bytes are still being written;
    // closing the write end is what lets the reader reach the end.
    std::thread writer([&] {
      ASSERT_EQ(::write(fds[1], row.bytes.data(), row.bytes.size()),
                static_cast<ssize_t>(row.bytes.size()));
      ::close(fds[1]);
    });
    DataFile data(GetParam());
    ASSERT_TRUE(data.open("/dev/fd/" + std::to_string(fds[0])));
    EXPECT_EQ(all_lines(data), row.lines);
    data.close();
    writer.join();
    ::close(fds[0]);
  }
}

// A 2-byte buffer is smaller than the 3-byte byte-order mark, so fill must grow the buffer and
// read on before it can decide on the mark.
INSTANTIATE_TEST_SUITE_P(BufferSizes, DataFileLines, ::testing::Values(1 << 16, 2, 3, 7));

TEST(DataFile, LinesAreCutAndSetBackWhole) {
  ScratchDirectory scratch;
  const std::string long_line(2000, 'x');
  write_file("DATA.DAT", long_line + "\r\nnext\n");
  // With 64 bytes, the 2000-character line arrives in many stretches that read_line joins, keeping
  // 1024 characters.
  DataFile data(64);
  ASSERT_TRUE(data.open("DATA.DAT"));
  std::string line;
  ASSERT_TRUE(data.read_line(line, 80));
  // Only 80 characters are handed out, but the kept line still has 1024, which the set-back
  // returns.
  EXPECT_EQ(line, std::string(80, 'x'));
  // Set back, the line is there again, now up to 1024 characters.
  data.set_back();
  ASSERT_TRUE(data.read_line(line, 1024));
  EXPECT_EQ(line, std::string(1024, 'x'));
  ASSERT_TRUE(data.read_line(line, 1024));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(data.read_line(line, 1024));
}

TEST(DataFile, DropsTheRestOfALineHandedOutInPart) {
  ScratchDirectory scratch;
  write_file("DATA.DAT", "abcdefghij\r\nklm\n");
  // A 4-byte buffer holds less than the first line, so the first stretch ends mid-line and
  // drop_rest_of_line has to refill until it passes the LF.
  DataFile data(4);
  ASSERT_TRUE(data.open("DATA.DAT"));
  std::string_view stretch;
  bool ends_line = true;
  ASSERT_TRUE(data.next_stretch(stretch, ends_line));
  EXPECT_FALSE(ends_line);
  data.drop_rest_of_line();
  ASSERT_TRUE(data.next_stretch(stretch, ends_line));
  EXPECT_EQ(stretch, "klm");
  EXPECT_TRUE(ends_line);
}

TEST(DataFile, FindsNamesIgnoringCaseAndRefusesWhatItCannotRead) {
  ScratchDirectory scratch;
  write_file("survey.dat", "1\n");
  DataFile data;
  EXPECT_TRUE(data.open("SURVEY.DAT"));
  EXPECT_FALSE(data.open("NOSUCH.DAT"));
  std::filesystem::create_directory("FOLDER.DAT");
  EXPECT_FALSE(data.open("FOLDER.DAT"));
  EXPECT_FALSE(data.open(""));
}

}  // namespace
