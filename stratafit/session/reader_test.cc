/*
 * Checks the command reader against the real command table from stratafit_commands. The split
 * table and the typed-argument and expression tests call split_command on single lines, while the
 * find_command and form tests check how a first word selects an entry. The message tests compare
 * write_reader_error's exact console text. The read_command tests load a command file and keyboard
 * input through the test helpers, then record the words returned, the screen, and whether the
 * command file is still open.
 */
#include "stratafit/session/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stratafit/session/driver.h"
#include "stratafit/session/test_support.h"

namespace {

using session_test::console_output;
using session_test::set_keyboard;
using session_test::slot;
using session_test::split;

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A name-list command of n words: the command word and n - 1 names.
std::string words_line(int n) {
  // words_line(46) is STRATUM and 45 names, 46 words, the limit; words_line(47) is refused with
  // the limit, 46, as its value.
  std::string line = "STRATUM";
  for (int i = 1; i < n; ++i) line += " A";
  return line;
}

// Which fields count depends on the outcome. A refused line compares only error and number, plus
// word for illegal_label. A passing one compares the listed slots and the operators every time,
// word_count only for a name-list form, and argument only for an argument form.
struct SplitCase {
  const char* why;
  std::string line;
  ReaderError error;
  int number;                      // the message's value on failure
  std::string word;                // illegal_label: the 12-character word
  std::vector<std::string> slots;  // slots 1.. (name-list and bare commands)
  int word_count;                  // name-list commands
  std::string argument;            // argument commands: the text as kept
  int argument_length;
  std::string operators;
};

const ReaderError kOk = ReaderError::none;

// Passing traces: "OUTPUT X*Y" compacts to "OUTPUT X Y " with argument "X Y", length 3. "OUTPUT
// *X" has a "*" right after the command word, so star_argument sends it to the screen as "*".
// "LEVEL 95" keeps length 2, but its argument is blank-padded to 10.
std::vector<SplitCase> split_cases() {
  // Refused traces: "+++" compacts to an empty line, which finds no entry and so splits as text
  // with no argument. A too-long word carries the count of words before it: 3 for the 13-letter
  // predictor, 0 for the command word. An illegal label carries its position after the command
  // word, so the response is 1.
  return {
      {"blanks compacted, labels right-aligned to column 8, slot 3 as written",
       "  model  y = constant + age*sex",
       kOk,
       0,
       "",
       {"MO          ", "       Y    ", "CONSTANT    ", "     AGE    ", "     SEX    ",
        "            "},
       5,
       "",
       0,
       "+*"},
      {"separators need no blanks around them",
       "MODEL Y=CONSTANT+X*Z",
       kOk,
       0,
       "",
       {"MO          ", "       Y    ", "CONSTANT    ", "       X    ", "       Z    "},
       5,
       "",
       0,
       "+*"},
      {"word 3 is not checked: 1X passes the reader",
       "MODEL Y = 1X + Z",
       kOk,
       0,
       "",
       {"MO          ", "       Y    ", "1X          ", "       Z    "},
       4,
       "",
       0,
       "+"},
      {"a subscript follows column 8",
       "STRATUM X(3)",
       kOk,
       0,
       "",
       {"ST          ", "       X(3) "},
       2,
       "",
       0,
       ""},
      {"the longest label fills the slot",
       "STRATUM ABCDEFGH(12)",
       kOk,
       0,
       "",
       {"ST          ", "ABCDEFGH(12)"},
       2,
       "",
       0,
       ""},
      {"a 12-character command word is allowed",
       "MODELXXXXXXX Y",
       kOk,
       0,
       "",
       {"MO          ", "       Y    "},
       2,
       "",
       0,
       ""},
      {"46 words pass",
       words_line(46),
       kOk,
       0,
       "",
       {"ST          ", "       A    "},
       46,
       "",
       0,
       ""},
      {"WE names no command but splits as a name list",
       "weight a",
       kOk,
       0,
       "",
       {"WE          ", "       A    "},
       2,
       "",
       0,
       ""},
      {"a bare command ignores the rest of the line",
       "QUIT now",
       kOk,
       0,
       "",
       {"QU          ", "            "},
       0,
       "",
       0,
       ""},
      {"only two letters count", "ESCAPE", kOk, 0, "", {"ES          "}, 0, "", 0, ""},
      {"42 operators under any command pass",
       "HELP " + repeat("+", 42),
       kOk,
       0,
       "",
       {"HE          "},
       0,
       "",
       0,
       repeat("+", 42)},

      {"bare OUTPUT means the screen", "OUTPUT", kOk, 0, "", {"OU          "}, 0, "*", 1, ""},
      {"OUTPUT * keeps its star", "OUTPUT *", kOk, 0, "", {"OU          "}, 0, "*", 1, "*"},
      {"a typed star first means the screen although * separates words",
       "OUTPUT *X",
       kOk,
       0,
       "",
       {"OU          "},
       0,
       "*",
       1,
       "*"},
      {"a star inside the name separates words",
       "OUTPUT X*Y",
       kOk,
       0,
       "",
       {"OU          "},
       0,
       "X Y",
       3,
       "*"},
      {"OUTPUT @ is the printer", "output @", kOk, 0, "", {"OU          "}, 0, "@", 1, ""},
      {"internal blank runs shrink to one, upper-cased",
       "use  my    data",
       kOk,
       0,
       "",
       {"US          "},
       0,
       "MY DATA",
       7,
       ""},
      {"a comma inside a line is an ordinary character",
       "USE A,B",
       kOk,
       0,
       "",
       {"US          "},
       0,
       "A,B",
       3,
       ""},
      {"LEVEL pads its number with blanks through position 10",
       "LEVEL 95",
       kOk,
       0,
       "",
       {"LE          "},
       0,
       "95        ",
       2,
       ""},
      {"TOL reads 10 positions as well",
       "tol 1e-6",
       kOk,
       0,
       "",
       {"TO          "},
       0,
       "1E-6      ",
       4,
       ""},
      {"a longer LEVEL argument is kept whole",
       "LEVEL 12345678901",
       kOk,
       0,
       "",
       {"LE          "},
       0,
       "12345678901",
       11,
       ""},
      {"an unknown prefix with an argument reaches the loop",
       "XYZ 1",
       kOk,
       0,
       "",
       {"XY          "},
       0,
       "1",
       1,
       ""},
      {"a one-letter command word keeps a blank as its second letter",
       "U X",
       kOk,
       0,
       "",
       {"U           "},
       0,
       "X",
       1,
       ""},

      {"more than 42 operators under any command",
       "HELP " + repeat("+", 43),
       ReaderError::too_many_operators,
       42,
       "",
       {},
       0,
       "",
       0,
       ""},
      {"USE alone has no argument", "USE", ReaderError::no_argument, 0, "", {}, 0, "", 0, ""},
      {"an unknown prefix alone", "XYZ", ReaderError::no_argument, 0, "", {}, 0, "", 0, ""},
      {"operators alone leave no command word",
       "+++",
       ReaderError::no_argument,
       0,
       "",
       {},
       0,
       "",
       0,
       ""},
      {"a 13-character command word",
       "MODELXXXXXXXX Y",
       ReaderError::word_too_long,
       0,
       "",
       {},
       0,
       "",
       0,
       ""},
      {"the too-long word is numbered by the words before it",
       "MODEL Y = CONSTANT + ABCDEFGHIJKLM",
       ReaderError::word_too_long,
       3,
       "",
       {},
       0,
       "",
       0,
       ""},
      {"47 words", words_line(47), ReaderError::too_many_words, 46, "", {}, 0, "", 0, ""},
      {"an illegal predictor shows as written, left-aligned",
       "MODEL Y = CONSTANT + 1X",
       ReaderError::illegal_label,
       3,
       "1X          ",
       {},
       0,
       "",
       0,
       ""},
      {"a name part of nine characters",
       "model y = constant + abcdefghi",
       ReaderError::illegal_label,
       3,
       "ABCDEFGHI   ",
       {},
       0,
       "",
       0,
       ""},
      {"the response is checked as well",
       "MODEL 1Y = CONSTANT",
       ReaderError::illegal_label,
       1,
       "1Y          ",
       {},
       0,
       "",
       0,
       ""},
      {"the first failing word is reported",
       "MODEL Y = CONSTANT + A.B + C-D",
       ReaderError::illegal_label,
       3,
       "A.B         ",
       {},
       0,
       "",
       0,
       ""},
      {"a leading-zero subscript",
       "STRATUM X(01)",
       ReaderError::illegal_label,
       1,
       "X(01)       ",
       {},
       0,
       "",
       0,
       ""},
  };
}

TEST(SplitCommand, Table) {
  for (const SplitCase& c : split_cases()) {
    SCOPED_TRACE(c.why);
    CommandWords words;
    const SplitOutcome outcome = split_command(c.line, stratafit_commands(), words);
    // A wrong error ends the whole test here, since ASSERT returns from the function; the later
    // checks read fields that only a matching outcome fills.
    ASSERT_EQ(outcome.error, c.error);
    if (c.error != kOk) {
      EXPECT_EQ(outcome.number, c.number);
      if (c.error == ReaderError::illegal_label) {
        EXPECT_EQ(outcome.word, c.word);
      }
      continue;
    }
    for (std::size_t j = 0; j < c.slots.size(); ++j) {
      EXPECT_EQ(slot(words, static_cast<int>(j) + 1), c.slots[j]) << "slot " << j + 1;
    }
    // Derived as split_command derives it: a word with no table entry is split as text.
    const CommandForm split_as = words.command != nullptr ? words.command->form : CommandForm::text;
    if (split_as == CommandForm::name_list) {
      EXPECT_EQ(words.word_count, c.word_count);
      // Every slot after the last word stays blank.
      for (int j = words.word_count + 1; j <= kMaxWords; ++j) {
        EXPECT_EQ(slot(words, j), "            ") << "slot " << j;
      }
    }
    if (takes_argument(split_as)) {
      EXPECT_EQ(words.argument, c.argument);
      EXPECT_EQ(words.argument_length, c.argument_length);
    }
    // Operators are compared for every line, whatever its form, because they are recorded before
    // the command is looked up.
    EXPECT_EQ(std::string(words.operators.data(), words.operator_count), c.operators);
  }
}

// The form a first word is split by: its table entry's, or text when it
// has none.
CommandForm form_of(std::string_view first_word) {
  const Command* command = find_command(stratafit_commands(), first_word);
  return command != nullptr ? command->form : CommandForm::text;
}

TEST(CommandForm, Prefixes) {
  EXPECT_EQ(form_of("MO"), CommandForm::name_list);
  EXPECT_EQ(form_of("ST"), CommandForm::name_list);
  EXPECT_EQ(form_of("WE"), CommandForm::name_list);
  for (const char* p : {"QU", "ES", "HE", "CO", "LR", "TA", "NA", "FI", "ME", "CA"}) {
    EXPECT_EQ(form_of(p), CommandForm::bare) << p;
  }
  // The empty word is compared as two blanks and must still come out as text.
  for (const char* p : {"US", "SU", "SW", "XY", "SX", ""}) {
    EXPECT_EQ(form_of(p), CommandForm::text) << p;
  }
  // LEVEL and TOL read a number field; OUTPUT may go without its argument.
  EXPECT_EQ(form_of("LE"), CommandForm::number);
  EXPECT_EQ(form_of("TO"), CommandForm::number);
  EXPECT_EQ(form_of("OU"), CommandForm::destination);
}

// A whole-word entry matches only its word; prefix entries keep matching
// by two letters whatever follows them.
TEST(FindCommand, WholeWordEntriesBeforePrefixEntries) {
  // EXACT is whole_word and listed first, so only the exact word reaches it; EXACTLY, EXA and EX
  // fall through to EXIT, whose first two letters E and X match.
  const Command table[] = {
      {"EXACT", CommandMatch::whole_word, CommandForm::bare},
      {"EXIT", CommandMatch::prefix, CommandForm::text},
  };
  struct Row {
    const char* word;
    const Command* found;
  } rows[] = {
      {"EXACT", &table[0]}, {"EXACTLY", &table[1]}, {"EXA", &table[1]},
      {"EX", &table[1]},    {"E", nullptr},         {"XE", nullptr},
  };
  // E is compared as E and a blank, so it matches neither entry, and the letters of XE match
  // neither.
  for (const Row& row : rows) EXPECT_EQ(find_command(table, row.word), row.found) << row.word;
}

TEST(ReaderMessages, ANulInAWordIsShown) {
  SplitOutcome outcome;
  outcome.error = ReaderError::illegal_label;
  outcome.number = 1;
  // Twelve characters with a NUL second: NUL XOR 0x40 is '@', so the screen shows S^@ and the ten
  // blanks, thirteen characters, since the field is kept at 12 at least and never cut.
  outcome.word = std::string("S\0", 2) + std::string(10, ' ');
  EXPECT_EQ(console_output([&] { write_reader_error(session_test::test_console(), outcome); }),
            "Illegal label for variable  1:  S^@          ");
}

// File names are created as typed: the argument keeps its case where the
// compacted line differs from the typed one only in case.
TEST(SplitCommand, TypedArgument) {
  // typed_argument compares the last argument-length characters of the typed line, before its
  // trailing blanks, without regard to case. "A+B" against "A B" differs at the "+", and "a  b"
  // leaves the tail "  b" against "A B", so both come back empty.
  struct Row {
    const char* line;
    const char* typed;
  } rows[] = {
      {"OUTPUT results.txt", "results.txt"},
      {"output  Dir/Res.v2   ", "Dir/Res.v2"},
      {"OUTPUT A+B", ""},   // a separator turned into a blank
      {"OUTPUT a  b", ""},  // blanks run together
      {"USE DATA", "DATA"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(split(row.line).typed_argument, row.typed) << row.line;
  }
}

// COMBINE takes its terms with their signs, multiples and factor levels;
// the same text after any other command loses its separators as before.
TEST(SplitCommand, ExpressionKeepsItsOperators) {
  struct Row {
    // split_expression skips leading blanks and separators, then the command word, then blanks and
    // "=" signs, and trims trailing blanks. So "COMBINE=GALL+OB" keeps "GALL+OB", and "COMBINE   "
    // leaves nothing and is refused with no_argument.
    const char* line;
    const char* argument;  // nullptr: refused for want of one
  } rows[] = {
      {"COMBINE GALL + GALL*EST", "GALL + GALL*EST"},
      {"  combine  2*est - 0.5*Gall*EST  ", "2*EST - 0.5*GALL*EST"},
      {"COMBINE DUR=2 - DUR=3", "DUR=2 - DUR=3"},
      {"COMBINE=GALL+OB", "GALL+OB"},
      {"COMBINE", nullptr},
      {"COMBINE   ", nullptr},
  };
  for (const Row& row : rows) {
    CommandWords words;
    const SplitOutcome outcome = split_command(row.line, stratafit_commands(), words);
    if (row.argument == nullptr) {
      EXPECT_EQ(outcome.error, ReaderError::no_argument) << row.line;
      continue;
    }
    EXPECT_EQ(outcome.error, ReaderError::none) << row.line;
    EXPECT_EQ(words.argument, row.argument) << row.line;
    EXPECT_EQ(words.argument_length, static_cast<int>(words.argument.size())) << row.line;
  }
  // SAVE is not split as an expression, so its "+" and "*" turn into blanks as in the compacted
  // line.
  EXPECT_EQ(split("SAVE A+B*C").argument, "A B C");
}

TEST(ReaderMessages, ExactText) {
  struct Row {
    ReaderError error;
    int number;
    const char* word;
    const char* text;
    LabelFault fault = LabelFault::none;
  };
  // The rows with control characters use the caret form, where 0x01 gives ^A, 0x1B gives ^[ and
  // 0x7F gives ^?; the last row's twelve characters grow to thirteen on the screen.
  const Row rows[] = {
      {ReaderError::too_long, 0, "", "Command line is too long."},
      {ReaderError::too_many_operators, 42, "",
       "Too many variable names in MODEL statement.\r\nThere is a limit of 42."},
      {ReaderError::no_argument, 0, "", "Error in command line."},
      {ReaderError::word_too_long, 0, "", "Label for variable  0 is too long."},
      {ReaderError::too_many_words, 46, "",
       "Command contains too many words.\r\nThere is a limit of 46."},
      {ReaderError::illegal_label, 3, "1X          ",
       "Illegal label for variable  3:  1X          "},
      {ReaderError::illegal_label, 3, "1X          ",
       "Illegal label for variable  3:  1X          \r\nA name must begin with a letter.",
       LabelFault::first_not_letter},
      {ReaderError::illegal_label, 1, "EDUCATION   ",
       "Illegal label for variable  1:  EDUCATION   \r\nThe name is longer than 8 characters.",
       LabelFault::name_too_long},
      {ReaderError::illegal_label, 2, "X(01)       ",
       "Illegal label for variable  2:  X(01)       \r\n"
       "A subscript is (0) to (99), without a leading zero.",
       LabelFault::bad_subscript},
      {ReaderError::illegal_label, 2, "A.B         ",
       "Illegal label for variable  2:  A.B         \r\n"
       "A name holds only letters, digits and the underscore.",
       LabelFault::bad_character},
      // Control characters would act on the terminal: they are shown.
      {ReaderError::illegal_label, 3, "X\x01Y\x1B      ",
       "Illegal label for variable  3:  X^AY^[      "},
      {ReaderError::illegal_label, 3, "ABCDEFGHIJK\x7F",
       "Illegal label for variable  3:  ABCDEFGHIJK^?"},
  };
  for (const Row& row : rows) {
    SplitOutcome outcome;
    outcome.error = row.error;
    outcome.number = row.number;
    outcome.word = row.word;
    outcome.fault = row.fault;
    EXPECT_EQ(console_output([&] { write_reader_error(session_test::test_console(), outcome); }),
              row.text);
  }
}

// Runs read_command with the command file holding `file_bytes` (when not
// empty) and the keyboard holding `keyboard`.
struct ReadRun {
  CommandWords words;
  std::string screen;
  bool command_file_after = false;
};

// The keyboard is set first and the command file started after it, so read_command reads the file
// until it ends or fails, and only then prompts and reads the keyboard.
ReadRun read_with(const std::string& file_bytes, const std::string& keyboard) {
  Session session(session_test::test_console());
  set_keyboard(keyboard);
  if (!file_bytes.empty()) {
    session_test::run_command_file(session, file_bytes);
  }
  ReadRun run;
  run.screen = console_output([&] { run.words = read_command(session, stratafit_commands()); });
  // Taken before end_command_file, so it shows what read_command itself left open.
  run.command_file_after = session.command_file.has_value();
  end_command_file(session);
  return run;
}

TEST(ReadCommand, ContinuationJoinsLinesAndKeepsOperatorsOfBoth) {
  // A blank line between the two parts adds nothing and loses nothing.
  ReadRun run = read_with("MODEL Y = CONSTANT +,\n   \nX1 + X2\n", "");
  EXPECT_EQ(slot(run.words, 1), "MO          ");
  EXPECT_EQ(slot(run.words, 3), "CONSTANT    ");
  EXPECT_EQ(slot(run.words, 4), "      X1    ");
  EXPECT_EQ(slot(run.words, 5), "      X2    ");
  EXPECT_EQ(run.words.word_count, 5);
  EXPECT_EQ(std::string(run.words.operators.data(), run.words.operator_count), "++");
  EXPECT_EQ(run.screen, "");  // no prompt while a command file runs
  EXPECT_TRUE(run.command_file_after);
}

TEST(ReadCommand, KeyboardPromptsForEveryLineAndCrLfEndsALine) {
  // Three keyboard lines are read, the blank one included, and each gets its own prompt, hence
  // ">>>"; PAIR is right-aligned to column 8.
  ReadRun run = read_with("", "\r\nSTRATUM ,\r\nPAIR\r\n");
  EXPECT_EQ(slot(run.words, 2), "    PAIR    ");
  EXPECT_EQ(run.screen, ">>>");  // the typed lines are not part of the output
}

TEST(ReadCommand, ACrAloneEndsALineOfACommandFile) {
  ReadRun run = read_with("STRATUM\rPAIR\rHELP\r", "");
  EXPECT_EQ(slot(run.words, 1), "ST          ");
  EXPECT_EQ(run.words.word_count, 1) << "PAIR stands on a line of its own";
}

TEST(ReadCommand, ErrorInCommandFileHandsOverToTheKeyboard) {
  // Line 2 is never read: the error ends the command file.
  ReadRun run = read_with("USE\nHELP\n", "names\n");
  EXPECT_EQ(slot(run.words, 1), "NA          ");
  EXPECT_EQ(run.screen, "Error in command line.\r\n>");
  EXPECT_FALSE(run.command_file_after);
}

TEST(ReadCommand, EndOfCommandFileDropsAnUnfinishedCommand) {
  // The file ends inside a continued command, which is dropped with the file; the keyboard then
  // prompts once for FILENAME.
  ReadRun run = read_with("MODEL Y = CONSTANT +,", "FILENAME\n");
  EXPECT_EQ(slot(run.words, 1), "FI          ");
  EXPECT_EQ(run.screen, ">");
  EXPECT_FALSE(run.command_file_after);
}

TEST(ReadCommand, EndOfKeyboardInputEndsTheProgram) {
  ReadRun run = read_with("", "");
  EXPECT_TRUE(run.words.end_of_input);
  // An unfinished continued command is dropped the same way.
  run = read_with("", "MODEL Y = CONSTANT +,\n");
  EXPECT_TRUE(run.words.end_of_input);
  EXPECT_EQ(run.screen, ">>");
}

TEST(ReadCommand, CommandOf801CharactersPassesAnd802IsTooLong) {
  // Ten physical lines of 79 letters and a comma give 800 characters.
  const std::string ten = repeat(std::string(79, 'A') + ",\n", 10);
  // Each 80-character line ends in a comma that becomes a blank, so ten lines give 800 characters
  // and the B makes 801, the limit. The command word is 79 A's and the compacted text is 802 long
  // with its final blank, so the argument length is 802 - 79 - 2 = 721.
  ReadRun run = read_with(ten + "B\n", "");
  EXPECT_EQ(slot(run.words, 1), "AA          ");
  // The argument runs from the second word (character 81) to the B.
  EXPECT_EQ(run.words.argument_length, 721);

  // BB makes 802, one past the limit: the error ends the command file before HELP is read, and the
  // keyboard gives QUIT.
  run = read_with(ten + "BB\nHELP\n", "QUIT\n");
  EXPECT_EQ(run.screen, "Command line is too long.\r\n>");
  EXPECT_EQ(slot(run.words, 1), "QU          ");
}

TEST(ReadCommand, LongPhysicalLinesAreRefusedNotCut) {
  const std::string refused =
      "Command line is longer than 80 characters.\r\n"
      "Continue a long command on the next line after a comma.\r\n";
  // Text from column 81 on (the blank and BBB): the command file ends and
  // the keyboard's command is read.
  ReadRun run = read_with("USE " + std::string(76, 'A') + " BBB\nUSE NEXT\n", "USE KEYS\n");
  // "USE " and 76 A's fill exactly 80 columns, so the blank and BBB after them are cut text, and
  // the whole command is refused.
  EXPECT_EQ(run.screen, refused + ">");
  EXPECT_FALSE(run.command_file_after);
  EXPECT_EQ(run.words.argument, "KEYS");
  // Typed: the reader starts over, also in the middle of a continued command.
  run = read_with("", "MODEL Y = CONSTANT +,\n" + std::string(81, 'X') + "\nUSE KEYS\n");
  // The unfinished MODEL line is already gathered when the long line comes, but the reader starts
  // over with an empty command, so only USE KEYS is returned.
  EXPECT_EQ(run.screen, ">>" + refused + ">");
  EXPECT_EQ(run.words.argument, "KEYS");
  // Blanks past column 80 are nothing.
  run = read_with("USE " + std::string(76, 'A') + "        \n", "");
  EXPECT_EQ(run.words.argument, std::string(76, 'A'));
}

}  // namespace
