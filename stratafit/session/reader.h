// read_command: prompts (unless a command file runs), reads and joins the
// physical lines of one command, records the "+" and "*" operators,
// upper-cases and compacts the line, and splits it by the class of its
// two-letter prefix. Every error is reported on the console and the reader
// starts over; it returns only a line that passed all its checks.
#pragma once

#include <array>
#include <string>

#include "stratafit/session/session.h"

constexpr int kMaxWords = 46;
constexpr int kMaxOperators = 42;
constexpr int kMaxCommandLength = 801;

struct CommandWords {
  // Slots 1..46 (index 0 unused), 12 characters each. Slot 1 holds the
  // two-letter prefix; NameList slots in label form except slot 3.
  std::array<std::array<char, 12>, kMaxWords + 1> words{};
  int word_count = 0;
  std::string argument;  // Argument class: the rest of the line (LE, TO: blank-padded to 10)
  int argument_length = 0;
  std::array<char, kMaxOperators> operators{};
  int operator_count = 0;
  bool end_of_input = false;  // the console's input has ended: the program quits
};

enum class CommandClass { name_list, bare, argument };
CommandClass command_class(char first, char second);

CommandWords read_command(Session& session);
