/*
 * Checks the unit layer against exact bytes: carriage control, prompts, line reading, record
 * writing, closing and failure reports. Console tests fork a child whose standard input comes from
 * a file of typed text and whose standard output goes to another file. The child writes its own
 * log to a third file, and the parent reads all three back after waitpid. Each console body is
 * also run against an in-process terminal memory unit, which must produce the same screen bytes
 * and the same log. Printer tests put an executable script named lp first on PATH; it writes what
 * it receives to the file named by UNIT_TEST_CAPTURE.
 */
#include "common/unit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "testing/scratch_folder.h"

namespace {

// A fresh temporary directory per test, removed afterwards.
class TempDir : public scratch::ScratchFolder {
 public:
  TempDir() : scratch::ScratchFolder("unit_test") {}
  std::string path() const { return ScratchFolder::path().string(); }
};

// Reads the whole file in binary mode so CR bytes survive. A file that cannot be opened gives an
// empty string, which is what a console test sees when its body ends before the log is written.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode keeps CR, NUL and high bytes exactly as the cases give them; the file is closed when
// out goes out of scope.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// What a child process running `body` with the console redirected wrote:
// the console bytes (standard output) and a log the body kept.
struct ConsoleRun {
  std::string screen;
  std::string log;
  // Filled by waitpid with the child's wait status; WIFEXITED on it tells a normal exit from death
  // by a signal.
  int status = -1;
};

// The console unit is process-wide, so every console test runs in its own
// child process: standard input from `keyboard`, standard output captured.
ConsoleRun run_with_console(const std::string& keyboard,
                            const std::function<void(std::string& log)>& body) {
  // The directory is removed only by the parent. The child leaves through _exit or std::exit, and
  // neither runs this local's destructor.
  TempDir dir;
  write_file(dir.file("in"), keyboard);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child's descriptors 0 and 1 are replaced before the body runs, so console_unit reads the
    // keyboard file and writes the out file.
    int in = ::open(dir.file("in").c_str(), O_RDONLY);
    int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    std::string log;
    body(log);
    // _exit skips stdio flushing, so anything the console unit still buffers has to be sent here
    // or the screen file would miss it.
    flush_console();
    // The log lives in the child's memory, so it reaches the parent only through this file.
    write_file(dir.file("log"), log);
    ::_exit(0);
  }
  ConsoleRun run;
  ::waitpid(pid, &run.status, 0);
  // Read only after waitpid returns, so both files are complete.
  run.screen = read_file(dir.file("out"));
  run.log = read_file(dir.file("log"));
  return run;
}

// A terminal unit writing into a file shows the carriage-control bytes
// exactly (the printer is such a unit).
struct TerminalCase {
  bool pending;        // a record was written before
  const char* record;  // the notation of the record written now
  const char* bytes;   // the bytes it sends
  const char* why;
};

// Each case starts a fresh terminal unit on a plain file and sets line_pending to say whether a
// record came before. It then writes one layout and compares the file's bytes. For example,
// pending plus " Hello" gives CR LF then Hello, because a blank first character finishes the
// previous line before the text.
TEST(TerminalUnit, CarriageControlTable) {
  const TerminalCase cases[] = {
      {false, "\" Hello\"", "Hello", "blank: first record, nothing before it"},
      {true, "\" Hello\"", "\r\nHello", "blank: finishes the previous line"},
      {false, "\"+Over\"", "\rOver", "+: carriage return only"},
      {true, "\"+Over\"", "\rOver", "+: overwrites the current line"},
      {false, "\"0Skip\"", "\r\nSkip", "0: one line down"},
      {true, "\"0Skip\"", "\r\n\r\nSkip", "0: finishes the line and leaves an empty one"},
      {false, "\"1Page\"", "\r\n\f\b \rPage", "1: new page"},
      {true, "\"1Page\"", "\r\n\f\b \rPage", "1: new page after a line"},
      {false, "\"XRest\"", "Rest", "any other character counts as a blank"},
      {true, "\"XRest\"", "\r\nRest", "any other character counts as a blank"},
      {false, "\"\"", "", "empty record: a blank, nothing sent"},
      {true, "\"\"", "\r\n", "empty record after a line: an empty line"},
      {false, "\" A\", /, \" B\"", "A\r\nB", "each record of a layout"},
      {false, "/, \" A\"", "\r\nA", "an empty record first gives an empty line"},
      {true, "\" A\", /", "\r\nA\r\n", "a layout ending in / ends with an empty record"},
  };
  TempDir dir;
  for (const TerminalCase& c : cases) {
    Unit unit;
    unit.kind = UnitKind::terminal;
    unit.target = UnitTarget::file;
    // A default StreamCloser closes plainly, so this unit writes straight into the file with no
    // replacing step.
    unit.stream.reset(std::fopen(dir.file("t").c_str(), "wb"));
    ASSERT_NE(unit.stream, nullptr);
    unit.line_pending = c.pending;
    // parse_layout turns the notation into a Layout at run time; the first character of each
    // record is carriage control, not text.
    write_records(unit, parse_layout(c.record));
    // After any record, even an empty one, a line end is owed; the next record or the end of the
    // program pays it.
    EXPECT_TRUE(unit.line_pending) << c.why;
    EXPECT_FALSE(unit.line_open) << c.why;
    // Closing here flushes the bytes so read_file sees them, and lets the next case reopen the
    // same file truncated with wb.
    unit.stream.reset();
    EXPECT_EQ(read_file(dir.file("t")), c.bytes) << c.record << ": " << c.why;
  }
}

// Every body runs twice: once on the real console in a child with "answer\n" typed, and once on a
// terminal memory unit in this process. The screen bytes and the log must agree.
TEST(ConsoleUnit, PromptsAndReads) {
  struct Case {
    std::function<void(Unit&, std::string&)> body;
    const char* screen;
    const char* why;
  } cases[] = {
      {[](Unit& u, std::string&) {
         write_records(u, "\" First\"");
         write_records(u, "\" Second\"");
       },
       "First\r\nSecond", "first record without an empty line before it"},
      {[](Unit& u, std::string& log) {
         std::string line;
         // The $ keeps the prompt line open with no CR LF. The 8-character read then fills line
         // with "answer" plus 2 blanks.
         write_records(u, "\" Name?  \", $");
         (void)read_line(u, 8, line);
         log += line;
         write_records(u, "\" Next\"");
       },
       "Name?  Next", "the answer stays on the prompt line; the next message needs no CR LF"},
      {[](Unit& u, std::string&) {
         write_records(u, "\" Prompt:\", $");
         write_records(u, "\" X\"");
         write_records(u, "\" Y\"");
       },
       "Prompt: X\r\nY", "a record after a prompt continues its line, first character shown"},
      {[](Unit& u, std::string&) {
         write_records(u, "\" Prompt:\", $");
         write_records(u, "\"+X\"");
       },
       "Prompt:+X", "even + is shown after an open prompt"},
      {[](Unit& u, std::string&) {
         std::string line;
         write_records(u, "\" A\"");
         (void)read_line(u, 8, line);
         write_records(u, "\" B\"");
       },
       "A\r\nB", "a read after a finished record ends its line first"},
      {[](Unit& u, std::string&) {
         std::string line;
         (void)read_line(u, 8, line);
         // With nothing written before the read, 0 gives one CR LF, where after a pending line it
         // would give two.
         write_records(u, "\"0B\"");
       },
       "\r\nB", "after a read, 0 sends one CR LF"},
      {[](Unit& u, std::string&) {
         write_records(u, "\" A\"");
         finish_terminal(u);
       },
       "A\r\n", "the end of the program finishes the pending line"},
      {[](Unit& u, std::string&) {
         std::string line;
         write_records(u, "\" A\", $");
         (void)read_line(u, 8, line);
         finish_terminal(u);
       },
       "A", "nothing pending after a read"},
  };
  for (const Case& c : cases) {
    // The lambda hands the process's console unit to the case body inside the child.
    ConsoleRun run =
        run_with_console("answer\n", [&](std::string& log) { c.body(console_unit(), log); });
    EXPECT_EQ(run.screen, c.screen) << c.why;
    // A terminal memory unit shows the same bytes as the console.
    Unit memory;
    // The same typed text goes to the memory unit, so its reads return the same lines as the
    // child's.
    open_memory_unit(memory, UnitKind::terminal, "answer\n");
    std::string log;
    c.body(memory, log);
    EXPECT_EQ(memory.written, c.screen) << "memory: " << c.why;
    // The log holds what the reads returned, so memory input must split lines as the console does.
    EXPECT_EQ(log, run.log) << "memory: " << c.why;
  }
}

TEST(ConsoleUnit, ReadsLinesUntilEndOfInput) {
  ConsoleRun run = run_with_console("abc\r\ndef", [](std::string& log) {
    std::string line;
    for (int i = 0; i < 4; ++i) {
      // Four reads from two lines: the third and fourth both report end_of_file, so end of input
      // repeats rather than turning into an error.
      ReadStatus status = read_line(console_unit(), 5, line);
      log += status == ReadStatus::ok            ? "[" + line + "]"
             : status == ReadStatus::end_of_file ? "EOF"
                                                 : "ERR";
    }
  });
  // "abc\r\n" loses its CR and is padded to 5; "def" has no LF but is still a line.
  EXPECT_EQ(run.log, "[abc  ][def  ]EOFEOF");
}

// LF, CR LF and a CR alone each end a line, read from a stream or from
// memory alike.
TEST(LineEnds, CrAloneEndsALine) {
  // In "ab\r\ncd\n\ref\r", the CR LF is one line end, the lone CR after cd's LF is an empty line,
  // and the trailing CR ends ef. That makes four lines before end of file.
  struct Case {
    const char* typed;
    const char* lines;
  } cases[] = {
      {"ab\rcd\ref", "[ab   ][cd   ][ef   ]EOF"},
      {"ab\r\ncd\n\ref\r", "[ab   ][cd   ][     ][ef   ]EOF"},
      {"\r\r\n", "[     ][     ]EOF"},
      {"abcde\rf", "[abcde][f    ]EOF"},      // the CR of a full field is no cut text
      {"abcdefgh\rz", "[abcde]*[z    ]EOF"},  // cut text before a CR is seen
  };
  auto read_all = [](Unit& unit, std::string& log) {
    std::string line;
    for (int i = 0; i < 5; ++i) {
      // Reset before every read so a mark from an earlier line cannot carry over.
      bool cut = false;
      ReadStatus status = read_line(unit, 5, line, &cut);
      log += status == ReadStatus::ok ? "[" + line + "]" + (cut ? "*" : "") : "EOF";
      // Stopping at the first end of file keeps the log to one EOF, so the console run and the
      // memory run compare alike.
      if (status != ReadStatus::ok) break;
    }
  };
  for (const Case& c : cases) {
    ConsoleRun run =
        run_with_console(c.typed, [&](std::string& log) { read_all(console_unit(), log); });
    EXPECT_EQ(run.log, c.lines) << "console: " << c.typed;
    Unit memory;
    // A file-kind memory unit must split lines exactly as the console stream does.
    open_memory_unit(memory, UnitKind::file, c.typed);
    std::string log;
    read_all(memory, log);
    EXPECT_EQ(log, c.lines) << "memory: " << c.typed;
  }
}

TEST(MemoryUnit, ReadsLinesAsTheConsoleDoes) {
  struct Case {
    const char* typed;
    const char* lines;
  } cases[] = {
      {"abc\r\ndef", "[abc  ][def  ]EOFEOF"},  // CR before LF dropped; last line without LF
      {"", "EOFEOF"},
      {"\n\n", "[     ][     ]EOFEOF"},
      {"abcdefgh\r\nabcde\r\n", "[abcde][abcde]EOFEOF"},  // a long line is cut
      {"abcdef\r\n", "[abcde]EOFEOFEOF"},
  };
  for (const Case& c : cases) {
    // Reading does not depend on the kind: terminal and file memory units must give the same
    // lines.
    for (UnitKind kind : {UnitKind::terminal, UnitKind::file}) {
      Unit memory;
      open_memory_unit(memory, kind, c.typed);
      std::string log, line;
      for (int i = 0; i < 4; ++i) {
        ReadStatus status = read_line(memory, 5, line);
        log += status == ReadStatus::ok            ? "[" + line + "]"
               : status == ReadStatus::end_of_file ? "EOF"
                                                   : "ERR";
      }
      // Only the first part of the log is compared. For the empty input the four reads give EOF
      // four times, and the case lists two.
      EXPECT_EQ(log.substr(0, std::string(c.lines).size()), c.lines) << c.typed;
    }
  }
}

TEST(MemoryUnit, FileKindWritesRecordsExactly) {
  Unit memory;
  // A file-kind memory unit ignores carriage control: 1 and + are written as text, and each
  // finished record ends in CR LF.
  open_memory_unit(memory, UnitKind::file);
  write_records(memory, "\"1Page\", /, \"+Over\"");
  write_records(memory, "\" Prompt\", $");
  // The $ record gets no CR LF because nothing followed it; a later record would have continued
  // that line.
  EXPECT_EQ(memory.written, "1Page\r\n+Over\r\n Prompt");
}

TEST(ConsoleUnit, OutputIsSentWhileWritingContinues) {
  // A progress line must reach the screen without waiting for a read.
  ConsoleRun run = run_with_console("", [](std::string& log) {
    // " A" leaves its line pending; the later "+B" sends only CR before B, giving 3 bytes in all.
    write_records(console_unit(), "\" A\"");
    // The pause falls between two writes, so the size check below is made while the program is
    // still writing, not after it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    write_records(console_unit(), "\"+B\"");
    struct stat info;
    ::fstat(STDOUT_FILENO, &info);
    // fstat on the redirected standard output measures what reached the file before
    // run_with_console's flush_console. A value below 3 means output was still held back.
    log = std::to_string(info.st_size);
  });
  EXPECT_EQ(run.log, "3");  // "A", CR, "B"
  EXPECT_EQ(run.screen, "A\rB");
}

TEST(ConsoleUnit, OutputIsSentAtExitWithoutFinish) {
  ConsoleRun run = run_with_console("", [](std::string&) {
    // std::exit never returns to run_with_console, so its flush_console is skipped and "Bye"
    // appears only if console output is sent during exit.
    write_records(console_unit(), "\" Bye\"");
    std::exit(0);
  });
  // No CR LF here: finish_console was never called, so the pending line end is not paid.
  EXPECT_EQ(run.screen, "Bye");
}

TEST(ConsoleUnit, NonBlockingOutputLosesNothing) {
  // Standard output left non-blocking by another program, read slowly.
  int fds[2];
  // A pipe gives standard output a reader that can fall behind, unlike a file.
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    // Each record is "line" plus I6, 10 characters. Every record after the first is preceded by CR
    // LF, and finish_console adds the last, so 20000 records make 20000 * 12 bytes.
    for (int i = 0; i < 20000; ++i) write_records(console_unit(), "\" line\", I6", {i});
    finish_console();
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent waits before reading, so the child's writes can meet a full pipe on a non-blocking
  // descriptor; none of them may be dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string screen;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) screen.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(screen.size(), 20000u * 12) << "every line, with its CR LF";
  EXPECT_EQ(screen.substr(screen.size() - 12), "line 19999\r\n");
}

TEST(ConsoleUnit, NonBlockingInputWaitsForTheLine) {
  // Input left non-blocking, the line typed a moment later: the read waits.
  int keyboard[2], screen[2];
  ASSERT_EQ(::pipe(keyboard), 0);
  ASSERT_EQ(::pipe(screen), 0);
  // The child reads from the keyboard pipe and writes to the screen pipe; its standard input is
  // made non-blocking, and the parent types nothing for 200 ms.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(keyboard[1]);
    ::close(screen[0]);
    ::dup2(keyboard[0], STDIN_FILENO);
    ::dup2(screen[1], STDOUT_FILENO);
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    std::string line;
    write_records(console_unit(), "\" >\", $");
    // The descriptor has no data when the read starts; the status printed below shows whether the
    // read still returned ok with the typed line.
    ReadStatus status = read_line(console_unit(), 4, line);
    // After a read nothing is pending, so the blank carriage control adds no CR LF. The record is
    // "ab  " from the 4-character field, then I2 of status 0 (ok, the first enumerator) as " 0",
    // giving "ab   0" after ">".
    write_records(console_unit(), "\" \", A, I2", {line, static_cast<int>(status)});
    finish_console();
    ::_exit(0);
  }
  ::close(keyboard[0]);
  ::close(screen[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::signal(SIGPIPE, SIG_IGN);  // a reader that gave up must fail the test, not end it
  // write returns 3 only while the child still holds the read end. Once the child has exited, no
  // reader is left and the write fails with EPIPE.
  EXPECT_EQ(::write(keyboard[1], "ab\n", 3), 3) << "the program stopped reading";
  ::close(keyboard[1]);
  std::string shown;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(screen[0], buffer, sizeof buffer)) > 0) shown.append(buffer, n);
  ::close(screen[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(shown, ">ab   0\r\n") << "the line read, status ok";
}

TEST(FileUnit, RecordsEndWithCrLf) {
  TempDir dir;
  Unit unit;
  // open_output_file makes a file-kind unit, so carriage-control characters are written as text.
  ASSERT_TRUE(open_output_file(unit, dir.file("out.dat")));
  EXPECT_EQ(unit.kind, UnitKind::file);
  // " A" and "+B" become two lines written as they are, each ending in CR LF.
  write_records(unit, "\" A\", /, \"+B\"");
  // "C" with $ stays open, so the next record " D" continues it as "C D".
  write_records(unit, "\"C\", $");
  write_records(unit, "\" D\"");
  // An empty layout writes one empty record: just CR LF.
  write_records(unit, "");
  // I3 of 42 is " 42", giving " N= 42".
  write_records(unit, "\" N=\", I3", {42});
  // The records are in the named file once the unit is closed, and close_unit sets target back to
  // closed.
  close_unit(unit);
  EXPECT_EQ(unit.target, UnitTarget::closed);
  EXPECT_EQ(read_file(dir.file("out.dat")), " A\r\n+B\r\nC D\r\n\r\n N= 42\r\n");

  // Opening again replaces the contents.
  ASSERT_TRUE(open_output_file(unit, dir.file("out.dat")));
  // Reopening the same unit after close starts a new output; the earlier contents are replaced,
  // not appended to.
  write_records(unit, "\"x\"");
  close_unit(unit);
  EXPECT_EQ(read_file(dir.file("out.dat")), "x\r\n");
}

// A unit owns its stream: a move hands it on whole (the unit moved from
// holds none, and closing it touches nothing), and a unit dropped while
// open still puts its output file in place with every record.
TEST(FileUnit, MovesHandTheStreamOnAndADroppedUnitClosesIt) {
  TempDir dir;
  Unit first;
  ASSERT_TRUE(open_output_file(first, dir.file("moved.dat")));
  write_records(first, "\" one\"");
  // The move constructor takes the stream, leaving first with none.
  Unit second(std::move(first));
  EXPECT_EQ(first.stream, nullptr);  // NOLINT(bugprone-use-after-move): the state is the point
  // With no stream nothing can be lost, so closing the moved-from unit reports success and leaves
  // the file alone.
  EXPECT_TRUE(close_unit(first));
  Unit third;
  // Move assignment into a closed unit; the record written after it lands in the same file, after
  // " one".
  third = std::move(second);
  write_records(third, "\" two\"");
  EXPECT_TRUE(close_unit(third));
  EXPECT_EQ(read_file(dir.file("moved.dat")), " one\r\n two\r\n");

  {
    // Never passed to close_unit. Leaving the block destroys it, and its StreamCloser still puts
    // the file in place quietly.
    Unit dropped;
    ASSERT_TRUE(open_output_file(dropped, dir.file("dropped.dat")));
    write_records(dropped, "\" kept\"");
  }
  // The record written before the drop is there, with its CR LF.
  EXPECT_EQ(read_file(dir.file("dropped.dat")), " kept\r\n");
}

TEST(FileUnit, OpenFailures) {
  TempDir dir;
  Unit unit;
  // A file that does not exist cannot be read, and the unit stays closed.
  EXPECT_FALSE(open_input_file(unit, dir.file("missing.cmd")));
  // A missing directory makes the output file fail to open.
  EXPECT_FALSE(open_output_file(unit, dir.file("no/such/dir.dat")));
  EXPECT_FALSE(open_input_file(console_unit(), dir.file("x"))) << "the console is never replaced";
  EXPECT_EQ(unit.target, UnitTarget::closed);
  write_records(unit, "\" dropped\"");  // a closed unit takes nothing, and does not crash
}

TEST(FileUnit, ReadLine) {
  struct Case {
    std::string bytes;
    int length;
    std::vector<std::string> lines;  // then end of file
    const char* why;
  } cases[] = {
      {"short\n", 8, {"short   "}, "padded with blanks"},
      {"exactly8\n", 8, {"exactly8"}, "fills the field"},
      {"toolongline\nnext\n",
       4,
       {"tool", "next"},
       "cut; the rest of the line is not the next line"},
      {"crlf\r\n", 6, {"crlf  "}, "CR before LF is not part of the line"},
      {"abc\r\n", 3, {"abc"}, "CR just past the field"},
      {"abcde\r\nx\r\n", 4, {"abcd", "x   "}, "cut line ending in CR LF"},
      {std::string("a\0b\n", 4), 4, {std::string("a\0b ", 4)}, "NUL bytes are kept"},
      {"x\ry\n", 4, {"x   ", "y   "}, "a CR alone ends a line, as old editors end them"},
      {"\xff\xfe\x01\n", 3, {"\xff\xfe\x01"}, "any byte"},
      {"last", 6, {"last  "}, "a last line without LF"},
      {"last\r", 6, {"last  "}, "a last line ending in CR"},
      {"", 4, {}, "empty file: end of file at once"},
      {"\n", 2, {"  "}, "an empty line"},
      {"\r\n\r\n", 2, {"  ", "  "}, "empty CR LF lines"},
      {std::string(100000, 'z') + "\nshort\n", 5, {"zzzzz", "short"}, "very long line"},
      {"ab\n", 0, {""}, "zero-length field"},
  };
  // Each case writes its bytes to a fresh file, reads the listed lines, then expects end_of_file
  // twice. For "toolongline\nnext\n" with length 4, the read gives "tool" and discards "longline",
  // so the next read starts at "next".
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.file("in.txt"), c.bytes);
    Unit unit;
    ASSERT_TRUE(open_input_file(unit, dir.file("in.txt")));
    std::string line;
    for (const std::string& expected : c.lines) {
      ASSERT_EQ(read_line(unit, c.length, line), ReadStatus::ok) << c.why;
      EXPECT_EQ(line, expected) << c.why;
    }
    EXPECT_EQ(read_line(unit, c.length, line), ReadStatus::end_of_file) << c.why;
    // A second end_of_file shows that further reads past the end keep reporting it.
    EXPECT_EQ(read_line(unit, c.length, line), ReadStatus::end_of_file) << c.why << " (again)";
    close_unit(unit);
  }
}

// Whether a line held text past its field: only blanks, and the CR of a
// CR LF line end, may be dropped without a word.
TEST(FileUnit, ReadLineTellsOfCutText) {
  struct Case {
    std::string bytes;
    std::vector<bool> cut;  // one a line, then end of file
    const char* why;
  } cases[] = {
      {"abcd\nabc\n", {false, false}, "lines that fit"},
      {"abcde\n", {true}, "one character past the field"},
      {"abcd    \n", {false}, "blanks past the field"},
      {"abcd   e\nx\n", {true, false}, "text after blanks past the field"},
      {"abcd\t\n", {true}, "a tab is not a blank"},
      {"abcd\r\n", {false}, "the CR of a CR LF line end"},
      {"abcd \r\n", {false}, "a blank and the CR past the field"},
      {"abcd\r\r\n", {false, false}, "a CR alone, then CR LF: two line ends"},
      {"abcde", {true}, "a last line without LF"},
      {"abcd\r", {false}, "a last line ending in CR"},
      {std::string(100000, 'z') + "\n", {true}, "a very long line"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir.file("in.txt"), c.bytes);
    Unit unit;
    ASSERT_TRUE(open_input_file(unit, dir.file("in.txt")));
    std::string line;
    for (bool expected : c.cut) {
      // Starting with the opposite of the expected value shows that read_line sets the flag on
      // every line, whether true or false.
      bool cut = !expected;
      ASSERT_EQ(read_line(unit, 4, line, &cut), ReadStatus::ok) << c.why;
      EXPECT_EQ(cut, expected) << c.why;
    }
    // Set to true before the end-of-file read: read_line must clear it there.
    bool cut = true;
    EXPECT_EQ(read_line(unit, 4, line, &cut), ReadStatus::end_of_file) << c.why;
    EXPECT_FALSE(cut) << c.why;
    close_unit(unit);
  }
}

// Must match the unit code's console text byte for byte, since the screen checks below compare
// exact strings.
const char kWriteError[] = "Error writing the output file; output written before is kept.";

TEST(FileUnit, WriteFailureReportedOnce) {
  ConsoleRun run = run_with_console("", [](std::string& log) {
    Unit unit;
    // /dev/full opens, but every write to it fails with ENOSPC, so the failure shows up while
    // writing.
    if (!open_output_file(unit, "/dev/full")) {
      log = "not opened";
      return;
    }
    for (int i = 0; i < 3; ++i) write_records(unit, "\" line\", I4", {i});
    // write_failed is already set after the three writes, before close_unit runs.
    log = unit.write_failed ? "failed" : "not failed";
    close_unit(unit);
    write_records(console_unit(), "\" after\"");
  });
  EXPECT_EQ(run.log, "failed");
  // Three failed writes and the close give one message, written as a console record. " after" then
  // pays that line's end with CR LF before its text.
  EXPECT_EQ(run.screen, std::string(kWriteError) + "\r\nafter");
}

class PrinterUnit : public ::testing::Test {
 protected:
  // A spooler stand-in named lp, found first on the search path.
  void install_lp(const std::string& script) {
    // The script is placed in the test's own directory, which is put first on PATH below.
    std::string lp = dir_.file("lp");
    write_file(lp, "#!/bin/sh\n" + script + "\n");
    ::chmod(lp.c_str(), 0755);
    // PATH is saved before it is changed so TearDown can put it back.
    const char* old = std::getenv("PATH");
    saved_path_ = old ? old : "";
    ::setenv("PATH", (dir_.path() + ":" + saved_path_).c_str(), 1);
    ::setenv("UNIT_TEST_CAPTURE", dir_.file("printed").c_str(), 1);
  }
  void TearDown() override {
    // Restores the search path that install_lp or a test saved; the capture variable is removed
    // either way.
    if (!saved_path_.empty()) ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("UNIT_TEST_CAPTURE");
  }
  TempDir dir_;
  std::string saved_path_;
};

TEST_F(PrinterUnit, CarriageControlGoesToTheSpooler) {
  // The script copies everything it receives on standard input into the capture file.
  install_lp("exec cat > \"$UNIT_TEST_CAPTURE\"");
  Unit unit;
  ASSERT_TRUE(open_printer(unit));
  EXPECT_EQ(unit.kind, UnitKind::terminal);
  EXPECT_EQ(unit.target, UnitTarget::printer);
  write_records(unit, "\" A\"");
  write_records(unit, "\"1B\"");
  write_records(unit, "\"+C\"");
  // The capture is read only after close_unit returns, so close_unit must have finished the
  // printer's job by then.
  close_unit(unit);
  // " A" gives A. "1B" pays the pending line end and starts a page (CR LF FF BS blank CR), then B.
  // "+C" sends CR then C, and closing pays the last line end with CR LF.
  EXPECT_EQ(read_file(dir_.file("printed")), "A\r\n\f\b \rB\rC\r\n");
}

TEST_F(PrinterUnit, SpoolerArgumentsAreFixed) {
  // $# is the number of arguments lp was started with; the rest of its input is read and thrown
  // away, so the pipe keeps a reader.
  install_lp("echo \"$#\" > \"$UNIT_TEST_CAPTURE\"; cat > /dev/null");
  Unit unit;
  ASSERT_TRUE(open_printer(unit));
  // Record text that looks like an option goes only into the pipe, never onto lp's command line.
  write_records(unit, "\" -d evil\"");
  close_unit(unit);
  EXPECT_EQ(read_file(dir_.file("printed")), "0\n") << "no arguments at all, no record text";
}

TEST_F(PrinterUnit, MissingSpoolerCannotBeOpened) {
  // Saved so TearDown restores PATH, since install_lp does not run in this test.
  const char* old = std::getenv("PATH");
  saved_path_ = old ? old : "";
  ::setenv("PATH", dir_.path().c_str(), 1);  // no lp there
  Unit unit;
  // With no lp on PATH the spooler cannot start, and the unit stays closed.
  EXPECT_FALSE(open_printer(unit));
  EXPECT_EQ(unit.target, UnitTarget::closed);
}

TEST_F(PrinterUnit, FailingSpoolerReportedOnce) {
  // The script exits at once without reading, so the unit ends up writing into a pipe with no
  // reader.
  install_lp("exit 1");
  ConsoleRun run = run_with_console("", [](std::string& log) {
    Unit unit;
    if (!open_printer(unit)) {
      log = "not opened";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the spooler is gone
    for (int i = 0; i < 3; ++i) write_records(unit, "\" line\"");
    close_unit(unit);
    write_records(console_unit(), "\" after\"");
  });
  // A write into a pipe whose reader has exited raises SIGPIPE, whose default action ends the
  // process; WIFEXITED shows the child left through _exit instead.
  EXPECT_TRUE(WIFEXITED(run.status)) << "a spooler that stopped reading must not kill the program";
  // An empty log means open_printer succeeded and the body ran to its end.
  EXPECT_EQ(run.log, "");
  // The lost output is reported once, before "after".
  EXPECT_EQ(run.screen, std::string(kWriteError) + "\r\nafter");
}

}  // namespace
