#include "stratafit/session/settings.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/record_format.h"
#include "stratafit/session/messages.h"

namespace {

// The first characters of the LEVEL and TOL argument; the reader has
// already filled a shorter argument with blanks through that width.
constexpr std::size_t kNumberField = kNumberFieldWidth;

}  // namespace

std::optional<double> read_numeric_argument(std::string_view argument) {
  std::string field(argument.substr(0, std::min(argument.size(), kNumberField)));
  field.resize(kNumberField, ' ');
  // A sign or an exponent letter alone is no number.
  if (std::none_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return read_number_field(field);
}

void switch_command(Session& session, const CommandWords& words) {
  std::string t = words.argument.substr(0, std::min<std::size_t>(2, words.argument.size()));
  t.resize(2, ' ');
  if (t == "OF") {
    session.switch_on = false;
  } else if (t == "ON") {
    session.switch_on = true;
  } else {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  if (session.switch_on) {
    write_records(session.console, kSwitchOn);
  } else {
    write_records(session.console, kSwitchOff);
  }
}

void limits_command(Session& session, const CommandWords& words) {
  // As SWITCH: the first two characters of the argument.
  std::string t = words.argument.substr(0, std::min<std::size_t>(2, words.argument.size()));
  t.resize(2, ' ');
  if (t != "OF" && t != "ON") {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  const bool on = t == "ON";
  session.limits = limits_for(on);
  write_records(session.console, on ? kLimitsOn : kLimitsOff);
}

void errors_command(Session& session, const CommandWords& words) {
  // The whole word, so that no other argument changes what a file does.
  const std::string_view argument =
      std::string_view(words.argument).substr(0, static_cast<std::size_t>(words.argument_length));
  if (argument == "CONTINUE") {
    session.errors_continue = true;
  } else if (argument == "END") {
    session.errors_continue = false;
  } else {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  write_records(session.console, session.errors_continue ? kErrorsContinue : kErrorsEnd);
}

void level_command(Session& session, const CommandWords& words) {
  const std::optional<double> value = read_numeric_argument(words.argument);
  if (!value) {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  if (*value < 50.0 || *value >= 100.0) {
    report_and_end_command_file(session, kLevelOutOfRange);
    return;
  }
  session.confidence_level = *value;
}

void tol_command(Session& session, const CommandWords& words) {
  const std::optional<double> value = read_numeric_argument(words.argument);
  if (!value) {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  session.tolerance = *value;  // no range test: 0 and negative values are kept
}

// The fitted data were grouped by the order of their ESTIMATE: under
// another order fitted_data() no longer hands them out.
void cases_command(Session& session, const CommandWords&) { session.controls_first = false; }

void controls_command(Session& session, const CommandWords&) { session.controls_first = true; }
