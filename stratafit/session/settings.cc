#include "stratafit/session/settings.h"

#include <algorithm>
#include <string>

#include "common/record_format.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/model.h"

namespace {

// The first characters of the LEVEL and TOL argument; the reader has
// already filled a shorter argument with blanks through that width.
constexpr std::size_t kNumberField = kNumberFieldWidth;

// The 80-character name field that FILENAME shows from: the first 59
// characters fit on the line of the text, 79 on a line of their own.
constexpr std::size_t kNameField = 80;
constexpr std::size_t kShortNameField = 59;
constexpr std::size_t kLongNameField = 79;

}  // namespace

void write_label_list(Unit& unit, const SystemFileHeader& header) {
  write_records(unit, kVariableListHeading);
  FieldValues values;
  const int nv = std::clamp<int>(header.nv, 0, kLabelCapacity);
  for (int i = 0; i < nv; ++i) {
    append_chars(values, std::string_view(header.labels[i].data(), header.labels[i].size()));
  }
  static const Layout list = parse_layout("5(3X,12A1)");
  write_records(unit, list, values);
}

bool read_numeric_argument(std::string_view argument, double& value) {
  std::string field(argument.substr(0, std::min(argument.size(), kNumberField)));
  field.resize(kNumberField, ' ');
  // A sign or an exponent letter alone is no number.
  if (std::none_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return read_number_field(field, value);
}

void help_command(Session& session, const CommandWords&) {
  Unit& console = session.console;
  write_records(
      console,
      R"~(" STRATAFIT commands are:", /, /,)~"
      R"~("   MODEL    <response> =", " CONSTANT + <...independent variables...>", /,)~"
      R"~("   ESTIMATE             ", "fits the specified model to the data", /,)~"
      R"~("   STRATUM  <var name>  ", "identifies variable that specifies strata", /,)~"
      R"~("   LR                   ", "lr statistics for significance of individual variables", /, END)~");
  write_records(
      console,
      R"~("   SWITCH ON|OFF        ", "ON displays coefficients after each iteration", /,)~"
      R"~("   LEVEL <#>            ", "specifies width of confidence intervals, [50,100)", /,)~"
      R"~("   TOL <#>              ", "sets tolerance for MAX ABS((Bi[K]-Bi[K-1])/Bi[K])", /,)~"
      R"~("   CASES                ", "indicates cases precede controls within strata", /,)~"
      R"~("   CONTROLS             ", "indicates controls precede cases within strata", /,)~"
      R"~("   NAMES                ", "displays the names of variables in the active file", /,)~"
      R"~("   FILENAME             ", "displays the name of the active file", /, END)~");
  write_records(
      console,
      R"~("   USE <filename>       ", "selects an active file (qualifier .SYS assumed)", /,)~"
      R"~("   SUBMIT <filename>    ", "executes designated batch file (qualifier .CMD assumed)", /,)~"
      R"~("   OUTPUT <filename>    ", "sends output to designated file (qualifier .DAT assumed)", /,)~"
      R"~("   OUTPUT *             sends output to screen", /,)~"
      R"~("   OUTPUT @             sends output to printer", /,)~"
      R"~("   HELP                 displays this screen", /,)~"
      R"~("   MESSAGE              prints message", /,)~"
      R"~("   QUIT                 ends the session", END)~");
}

void message_command(Session& session, const CommandWords&) {
  write_records(session.console,
                R"~(/,)~"
                R"~("    STRATAFIT fits conditional logistic regression models to matched", /,)~"
                R"~("    case-control data by maximising the exact conditional likelihood.", /,)~"
                R"~("    The data come from a SYSTAT system file (.SYS).  The records of one", /,)~"
                R"~("    matched set must stand together, and within each set all cases must", /,)~"
                R"~("    come before all controls (CASES) or all controls before all cases", /,)~"
                R"~("    (CONTROLS).  A matched set may hold at most 10 subjects.  Type HELP", /,)~"
                R"~("    for the list of commands.", /, /,)~"
                R"~("             Results go to the screen unless OUTPUT sends them to", /,)~"
                R"~("             a .DAT file or to the printer; messages always stay", /,)~"
                R"~("              on the screen.", /, END)~");
}

void names_command(Session& session, const CommandWords&) {
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  write_label_list(session.console, session.active.header);
}

void filename_command(Session& session, const CommandWords&) {
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  // The name as USE kept it, in a blank-filled field of 80 characters.
  const std::string& name = session.active.name;
  std::string field = name.substr(0, std::min(name.size(), kNameField));
  field.resize(kNameField, ' ');
  if (name.size() <= kShortNameField) {
    write_records(output_unit(session), kActiveFileShort, {field.substr(0, kShortNameField)});
  } else {
    write_records(output_unit(session), kActiveFileLong, {field.substr(0, kLongNameField)});
  }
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

void level_command(Session& session, const CommandWords& words) {
  double value = 0;
  if (!read_numeric_argument(words.argument, value)) {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  if (value < 50.0 || value >= 100.0) {
    report_and_end_command_file(session, kLevelOutOfRange);
    return;
  }
  session.confidence_level = value;
}

void tol_command(Session& session, const CommandWords& words) {
  double value = 0;
  if (!read_numeric_argument(words.argument, value)) {
    report_and_end_command_file(session, kErrorInCommandLine);
    return;
  }
  session.tolerance = value;  // no range test: 0 and negative values are kept
}

// The fitted data were grouped by the order of their ESTIMATE: under
// another order fitted_data() no longer hands them out.
void cases_command(Session& session, const CommandWords&) { session.controls_first = false; }

void controls_command(Session& session, const CommandWords&) { session.controls_first = true; }

void stratum_command(Session& session, const CommandWords& words) {
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  // Whatever follows, the old stratum variable is gone.
  session.stratum.reset();
  if (words.word_count <= 1) return;
  // Only the first name after STRATUM counts.
  const LookupResult found =
      lookup_names(words, 2, active_labels(session.active), LookupMode::stratum, session.console);
  if (found.status == LookupStatus::ok) session.stratum = found.first;
}
