#include "stratafit/session/reader.h"

#include <algorithm>
#include <string>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/session/messages.h"

namespace {

void clear_words(CommandWords& words) {
  for (auto& slot : words.words) slot.fill(' ');
  words.word_count = 0;
  words.argument.clear();
  words.argument_length = 0;
  words.typed_argument.clear();
  words.operators.fill(' ');
  words.operator_count = 0;
  words.end_of_input = false;
  words.command = nullptr;
}

// The text copied into a blank slot from column 1.
WordSlot left_aligned(std::string_view text) {
  WordSlot slot;
  slot.fill(' ');
  for (std::size_t i = 0; i < text.size() && i < slot.size(); ++i) slot[i] = text[i];
  return slot;
}

bool is_operator(char c) { return c == '+' || c == '*'; }
bool is_separator(char c) { return is_operator(c) || c == '='; }

// Whether the argument as typed begins with "*". The "*" is a separator
// and is gone from the split text, but OUTPUT *X, like OUTPUT *, means the
// screen: the typed line decides.
bool star_argument(std::string_view command) {
  auto blank = [](char c) { return c == ' ' || c == '=' || c == '+'; };
  std::size_t i = 0;
  while (i < command.size() && (blank(command[i]) || command[i] == '*')) ++i;
  while (i < command.size() && !blank(command[i]) && command[i] != '*') ++i;  // the command word
  while (i < command.size() && blank(command[i])) ++i;
  return i < command.size() && command[i] == '*';
}

SplitOutcome failure(ReaderError error, int number = 0, std::string word = {}) {
  SplitOutcome outcome;
  outcome.error = error;
  outcome.number = number;
  outcome.word = std::move(word);
  return outcome;
}

// The operator list: every "+" and "*" of the command, in order, whatever
// the command is; only MODEL reads it. False when there are too many.
bool record_operators(std::string_view command, CommandWords& words) {
  int count = 0;
  for (char c : command) {
    if (!is_operator(c)) continue;
    if (++count > kMaxOperators) return false;
    words.operators[count - 1] = c;
  }
  words.operator_count = count;
  return true;
}

// Separators become blanks; the line is upper-cased and every run of
// blanks reduced to one, the position after the end counting as a blank,
// so the text ends with exactly one blank.
std::string compacted(std::string_view command) {
  const std::size_t n = command.size();
  auto cleaned = [&](std::size_t i) -> char {
    if (i >= n) return ' ';
    const char c = command[i];
    return is_separator(c) ? ' ' : upper_char(c);
  };
  std::string text;
  text.reserve(n + 2);
  text.push_back(cleaned(0));
  for (std::size_t i = 1; i <= n; ++i) {
    const char c = cleaned(i);
    if (c == ' ' && text.back() == ' ') continue;
    text.push_back(c);
  }
  if (text.front() == ' ') text.erase(0, 1);
  return text;
}

// The last `argument.size()` characters of the typed command, before its
// trailing blanks, when they are the argument in another case; else empty.
std::string typed_argument(std::string_view command, const std::string& argument) {
  const std::size_t last = command.find_last_not_of(' ');
  if (last == std::string_view::npos || last + 1 < argument.size()) return {};
  const std::string_view typed = command.substr(last + 1 - argument.size(), argument.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (upper_char(typed[i]) != argument[i]) return {};
  }
  return std::string(typed);
}

// An expression's argument: the typed command after its command word,
// upper-cased, without the blanks (and an "=", as in COMBINE=GALL) that
// stand between them or after it; a leading sign belongs to the first
// term. The word is found as the compacted text found it: after any
// leading blanks and separators, up to the next of either.
SplitOutcome split_expression(std::string_view command, CommandWords& words) {
  auto blank = [](char c) { return c == ' ' || is_separator(c); };
  std::size_t i = 0;
  while (i < command.size() && blank(command[i])) ++i;
  while (i < command.size() && !blank(command[i])) ++i;
  while (i < command.size() && (command[i] == ' ' || command[i] == '=')) ++i;
  std::size_t end = command.size();
  while (end > i && command[end - 1] == ' ') --end;
  if (i >= end) return failure(ReaderError::no_argument);
  words.argument.clear();
  for (std::size_t j = i; j < end; ++j) words.argument.push_back(upper_char(command[j]));
  words.argument_length = static_cast<int>(words.argument.size());
  return {};
}

// The argument: the text after the command word, without the final blank.
SplitOutcome split_argument(std::string_view command, const std::string& text, CommandForm form,
                            CommandWords& words) {
  const std::size_t p = text.size();
  // The first blank before the final one ends the command word.
  const std::size_t k = text.find(' ');
  const bool none = k == std::string::npos || k + 1 >= p;
  if (form == CommandForm::destination && (none || star_argument(command))) {
    words.argument.assign(1, '*');
    words.argument_length = 1;
    return {};
  }
  if (none) return failure(ReaderError::no_argument);
  words.argument_length = static_cast<int>(p - k - 2);
  words.argument = text.substr(k + 1, static_cast<std::size_t>(words.argument_length));
  words.typed_argument = typed_argument(command, words.argument);
  if (form == CommandForm::number) {
    words.argument.resize(std::max<std::size_t>(words.argument.size(), kNumberFieldWidth), ' ');
  }
  return {};
}

// The words of a name-list command. Words 1 and 3 (the command word and
// CONSTANT's place) are kept as written; every other word must be a label
// and is put into label form.
SplitOutcome split_names(const std::string& text, CommandWords& words) {
  // Word lengths and the word count; one blank ends each word.
  int length = 0;
  int word_count = 0;
  for (const char c : text) {
    const bool blank = c == ' ';
    if (blank) {
      length = 0;
      ++word_count;
    } else {
      ++length;
    }
    if (length > kWordLength) return failure(ReaderError::word_too_long, word_count);
    if (blank && word_count > kMaxWords) return failure(ReaderError::too_many_words, kMaxWords);
  }
  words.word_count = word_count;

  std::size_t start = 0;
  for (int j = 1; j <= word_count; ++j) {
    const std::size_t end = text.find(' ', start);
    const std::string_view word(text.data() + start, end - start);
    start = end + 1;
    if (j == 1 || j == 3) {
      words.words[j] = left_aligned(word);
      continue;
    }
    const LabelOutcome made = make_label(word, LabelRule::stratafit);
    if (!made.label) {
      const WordSlot shown = left_aligned(made.checked);
      SplitOutcome refused =
          failure(ReaderError::illegal_label, j - 1, std::string(shown.begin(), shown.end()));
      refused.fault = label_fault(word, LabelRule::stratafit);
      return refused;
    }
    words.words[j] = *made.label;
  }
  return {};
}

}  // namespace

const Command* find_command(std::span<const Command> commands, std::string_view first_word) {
  // A word of one letter is compared as that letter and a blank.
  const char first = !first_word.empty() ? first_word[0] : ' ';
  const char second = first_word.size() > 1 ? first_word[1] : ' ';
  for (const Command& command : commands) {
    const bool match =
        command.match == CommandMatch::whole_word
            ? first_word == command.word
            : command.word.size() >= 2 && command.word[0] == first && command.word[1] == second;
    if (match) return &command;
  }
  return nullptr;
}

SplitOutcome split_command(std::string_view command, std::span<const Command> commands,
                           CommandWords& words) {
  clear_words(words);
  if (!record_operators(command, words)) {
    return failure(ReaderError::too_many_operators, kMaxOperators);
  }
  const std::string text = compacted(command);
  // An unknown word is split as a command with an argument; the dispatcher
  // reports it.
  words.command = find_command(commands, std::string_view(text).substr(0, text.find(' ')));
  const CommandForm form = words.command != nullptr ? words.command->form : CommandForm::text;
  const WordSlot prefix = left_aligned(std::string_view(text).substr(0, 2));
  SplitOutcome outcome;
  if (form == CommandForm::name_list) {
    outcome = split_names(text, words);
  } else if (form == CommandForm::expression) {
    outcome = split_expression(command, words);
  } else if (takes_argument(form)) {
    outcome = split_argument(command, text, form, words);
  }
  words.words[1] = prefix;
  return outcome;
}

namespace {

// A word as the screen may show it: a control character (a NUL, an
// escape) would act on the terminal or vanish, so each is written in caret
// form, NUL as ^@. The word keeps its field of 12 at least.
std::string visible_word(std::string_view word) {
  std::string shown;
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);
    } else {
      shown += c;
    }
  }
  if (shown.size() < static_cast<std::size_t>(kWordLength)) shown.resize(kWordLength, ' ');
  return shown;
}

}  // namespace

void write_illegal_label(Unit& console, int number, std::string_view word, LabelFault fault) {
  write_records(console, kIllegalLabel, {number, visible_word(word)});
  switch (fault) {
    case LabelFault::none:
      break;
    case LabelFault::name_too_long:
      write_records(console, kLabelNameTooLong);
      break;
    case LabelFault::first_not_letter:
      write_records(console, kLabelFirstNotLetter);
      break;
    case LabelFault::bad_subscript:
      write_records(console, kLabelBadSubscript);
      break;
    case LabelFault::bad_character:
      write_records(console, kLabelBadCharacter);
      break;
  }
}

void write_reader_error(Unit& console, const SplitOutcome& outcome) {
  switch (outcome.error) {
    case ReaderError::none:
      break;
    case ReaderError::too_long:
      write_records(console, kCommandLineTooLong);
      break;
    case ReaderError::line_too_long:
      write_records(console, kCommandLineLongerThan80);
      break;
    case ReaderError::too_many_operators:
      write_records(console, kTooManyOperators, {outcome.number});
      break;
    case ReaderError::no_argument:
      write_records(console, kErrorInCommandLine);
      break;
    case ReaderError::word_too_long:
      write_records(console, kLabelTooLong, {outcome.number});
      break;
    case ReaderError::too_many_words:
      write_records(console, kTooManyWords, {outcome.number});
      break;
    case ReaderError::illegal_label:
      write_illegal_label(console, outcome.number, outcome.word, outcome.fault);
      break;
  }
}

CommandWords read_command(Session& session, std::span<const Command> commands) {
  CommandWords words;
  Unit& console = session.console;
  std::string command;
  std::string line;
  for (;;) {
    // A fresh command: nothing gathered yet.
    command.clear();
    SplitOutcome outcome;
    bool gathered = false;
    while (!gathered) {
      if (session.batch && !session.command_file) {
        // A batch run ends with its command files; the keyboard is not read.
        clear_words(words);
        words.end_of_input = true;
        return words;
      }
      if (!session.command_file) write_records(console, kPrompt);
      bool cut_text = false;
      ReadStatus status = read_line(input_unit(session), kLineLength, line, &cut_text);
      if (status != ReadStatus::ok) {
        if (!session.command_file) {
          // The keyboard has nothing more to give: the program ends.
          clear_words(words);
          words.end_of_input = true;
          return words;
        }
        // The end of a command file drops a command left unfinished.
        end_command_file(session);
        command.clear();
        continue;
      }
      // Text past column 80 is never dropped without a word: the whole
      // command is refused.
      if (cut_text) {
        outcome = failure(ReaderError::line_too_long);
        break;
      }
      std::size_t last = line.find_last_not_of(' ');
      if (last == std::string::npos) continue;  // a blank line adds nothing
      const std::size_t n = last + 1;
      if (command.size() + n > static_cast<std::size_t>(kMaxCommandLength)) {
        outcome = failure(ReaderError::too_long);
        break;
      }
      command.append(line, 0, n);
      if (line[last] == ',') {
        command.back() = ' ';  // the comma continues the command on the next line
        continue;
      }
      gathered = true;
    }
    if (gathered) {
      outcome = split_command(command, commands, words);
      if (outcome.error == ReaderError::none) return words;
    }
    write_reader_error(console, outcome);
    if (session.command_file) end_command_file_on_error(session);
  }
}
