// read_command: prompts (unless a command file runs), reads and joins the
// physical lines of one command, records the "+" and "*" operators,
// upper-cases and compacts the line, and splits it by the form its command
// table entry gives. Every error is reported on the console and the reader
// starts over; it returns only a line that passed all its checks.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "common/label.h"
#include "stratafit/session/session.h"

constexpr int kMaxWords = 46;
constexpr int kMaxOperators = 42;
constexpr int kMaxCommandLength = 801;
// Characters kept from one physical line, typed or read from a command file.
constexpr int kLineLength = 80;
// A word of a name-list command fills at most one label.
constexpr int kWordLength = kLabelWidth;
// LEVEL and TOL read their number from this many characters of the argument.
constexpr int kNumberFieldWidth = 10;

using WordSlot = std::array<char, kWordLength>;

struct Command;

struct CommandWords {
  // Slots 1..46 (index 0 unused), 12 characters each. Slot 1 holds the
  // two-letter prefix; NameList slots in label form except slot 3.
  std::array<WordSlot, kMaxWords + 1> words{};
  int word_count = 0;
  std::string argument;  // an argument form's argument (a number blank-padded to 10)
  int argument_length = 0;
  // The argument in the case it was typed in, when it differs from
  // `argument` only in case (file names are created as typed); else empty.
  std::string typed_argument;
  std::array<char, kMaxOperators> operators{};
  int operator_count = 0;
  bool end_of_input = false;         // the console's input has ended: the program quits
  const Command* command = nullptr;  // the table entry the line selected, if any
};

// What follows a command's word, and so how the reader splits the line: a
// list of names, nothing, or the rest of the line as its argument. An
// argument is text that must be there; a number, read by the command from
// the first kNumberFieldWidth characters (a shorter one is padded with
// blanks); or OUTPUT's destination, where no argument or one typed
// starting with "*" means the screen and arrives as "*"; or an expression,
// the rest of the line upper-cased with its operators ("+", "-", "*", "=")
// and blanks as typed, for COMBINE's sums of terms.
enum class CommandForm { name_list, bare, text, number, destination, expression };
// Whether the form takes the rest of the line as an argument.
constexpr bool takes_argument(CommandForm form) {
  return form == CommandForm::text || form == CommandForm::number ||
         form == CommandForm::destination || form == CommandForm::expression;
}
// How a command word is recognised: by its first two letters, whatever
// follows them, or only when the whole word is typed.
enum class CommandMatch { prefix, whole_word };
using CommandHandler = void (*)(Session&, const CommandWords&);

// One entry of a command table. A word the reader splits by its form but
// that names no command has no handler.
struct Command {
  std::string_view word;
  CommandMatch match = CommandMatch::prefix;
  CommandForm form = CommandForm::text;
  CommandHandler handler = nullptr;
  bool ends_session = false;  // the loop stops after the handler
};

// The entry the first word of a compacted, upper-cased line selects (the
// first in table order that matches), or null.
const Command* find_command(std::span<const Command> commands, std::string_view first_word);

CommandWords read_command(Session& session, std::span<const Command> commands);

// The checks and the split of one gathered command: its physical lines
// joined, each continuation comma already turned into a blank. On failure
// the outcome names the message and its value; read_command writes it.
enum class ReaderError {
  none,
  too_long,            // " Command line is too long."
  line_too_long,       // a physical line with text past column 80
  too_many_operators,  // more than 42 "+" and "*"
  no_argument,         // an argument command without its argument
  word_too_long,       // a name-list word of more than 12 characters
  too_many_words,      // a name-list command of more than 46 words
  illegal_label,       // a name-list word that breaks the label rule
};
struct SplitOutcome {
  ReaderError error = ReaderError::none;
  int number = 0;                       // the I3 value of the message
  std::string word;                     // illegal_label: the word, left-aligned in 12 characters
  LabelFault fault = LabelFault::none;  // illegal_label: why
};
[[nodiscard]] SplitOutcome split_command(std::string_view command,
                                         std::span<const Command> commands, CommandWords& words);

// The refusal of a word taken as a variable's label: its position after
// the command word, the word, and a line that says why.
void write_illegal_label(Unit& console, int number, std::string_view word, LabelFault fault);

// Writes the message of a failed check to the console.
void write_reader_error(Unit& console, const SplitOutcome& outcome);
