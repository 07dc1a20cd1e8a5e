#include "stratafit/session/redirect.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/platform.h"
#include "common/unit.h"
#include "stratafit/session/messages.h"

namespace {

// Asks whether an existing output file may be replaced; repeats until the
// answer begins with Y or N. The end of the keyboard's input counts as N.
bool may_overwrite(Unit& console) {
  std::string answer;
  for (;;) {
    write_records(console, kOverwriteQuestion);
    if (read_line(console, kLineLength, answer) != ReadStatus::ok) return false;
    const char c = answer.empty() ? ' ' : answer[0];
    if (c == 'Y' || c == 'y') return true;
    if (c == 'N' || c == 'n') return false;
  }
}

// Whether someone at a keyboard can answer the question: not when the
// console's input is a pipe or a file, whose next line is the next command.
// A terminal memory unit stands for a keyboard.
bool answers_are_typed(const Session& session) {
  if (session.batch) return false;
  return session.console.target != UnitTarget::console || standard_input_is_terminal();
}

}  // namespace

void output_command(Session& session, const CommandWords& words) {
  Unit& console = session.console;
  // Whatever went to the old output file or the printer is complete before
  // anything else happens.
  close_output(session);

  const std::string& argument = words.argument;
  if (!argument.empty() && argument[0] == '*') return;  // back to the screen

  if (words.argument_length == 1 && argument[0] == '@') {
    if (!open_printer(session.output_file)) {
      close_unit(session.output_file);
      write_records(console, kPrinterNotStarted);
    }
    return;
  }

  // A name with an ending of its own is taken as typed; any other gets
  // .DAT.
  const std::string typed = argument.substr(0, words.argument_length);
  const std::string name = !has_ending(typed)             ? typed + ".DAT"
                           : words.typed_argument.empty() ? typed
                                                          : words.typed_argument;
  bool replaced_unasked = false;
  switch (file_exists(name)) {
    case Existence::failed:
      write_records(console, kOutputNameProblem);
      return;
    case Existence::yes:
      // In a command file an existing file is replaced without a question,
      // and so it is where no one could answer one.
      if (session.command_file && !session.batch) break;
      if (answers_are_typed(session)) {
        if (!may_overwrite(console)) return;
        break;
      }
      replaced_unasked = true;
      break;
    case Existence::no:
      break;
  }
  if (!open_output_file(session.output_file, resolve_name(name))) {
    close_unit(session.output_file);
    write_records(console, kOutputNameProblem);
    return;
  }
  if (replaced_unasked) write_records(console, kOverwrittenUnasked);
}

void submit_command(Session& session, const CommandWords& words) {
  // A SUBMIT inside a command file replaces it: there is no nesting.
  const bool from_file = session.command_file.has_value();
  end_command_file(session);
  if (!from_file) session.submit_chain.clear();
  const std::string name =
      resolve_name(with_qualifier(words.argument.substr(0, words.argument_length), ".CMD"));
  // Command files never change during a run, so a file submitted again
  // from the chain it started would run the same commands round and round.
  if (std::find(session.submit_chain.begin(), session.submit_chain.end(), name) !=
      session.submit_chain.end()) {
    report_and_end_command_file(session, kSubmitRepeated);
    return;
  }
  Unit file;
  if (!open_input_file(file, name)) {
    close_unit(file);
    report_and_end_command_file(session, kNoSuchCmdFile);
    return;
  }
  session.submit_chain.push_back(name);
  session.command_file = std::move(file);
}
