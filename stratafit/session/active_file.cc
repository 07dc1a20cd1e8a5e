#include "stratafit/session/active_file.h"

#include <algorithm>
#include <string>

#include "stratafit/data/model_terms.h"
#include "stratafit/data/strata.h"
#include "stratafit/session/messages.h"

namespace {

// The 80-character name field that FILENAME shows from: the first 59
// characters fit on the line of the text, 79 on a line of their own.
constexpr std::size_t kNameField = 80;
constexpr std::size_t kShortNameField = 59;
constexpr std::size_t kLongNameField = 79;

// Five labels to a record, each after three blanks.
constexpr LayoutText kLabelList = "5(3X,12A1)";

}  // namespace

void write_label_list(Unit& unit, const SystemFileHeader& header) {
  write_records(unit, kVariableListHeading);
  FieldValues values;
  const int nv = std::clamp<int>(header.nv, 0, static_cast<int>(header.labels.size()));
  for (int i = 0; i < nv; ++i) {
    append_chars(values, std::string_view(header.labels[i].data(), header.labels[i].size()));
  }
  write_records(unit, kLabelList, values);
}

void use_command(Session& session, const CommandWords& words) {
  const std::string argument = words.argument.substr(0, words.argument_length);
  switch (use_file(session.active, argument, session.limits.variables)) {
    case UseStatus::ok:
      break;
    case UseStatus::not_found:
      report_and_end_command_file(session, kNoSuchSysFile);
      return;
    case UseStatus::not_rectangular:
      report_and_end_command_file(session, kNotRectangular);
      return;
    case UseStatus::unreadable:
      report_and_end_command_file(session, kUnreadableSysFile);
      return;
    case UseStatus::too_many_variables:
      report_limit_and_end_command_file(session, kTooManyVariables);
      return;
  }
  write_label_list(session.console, session.active.header);
  discard_fitted_data(session);
  session.controls_first = false;
  // The factors' levels were read from the file before.
  session.factors.clear();
  // The model and the stratum variable are kept as positions; a position
  // beyond the new file's variables would name nothing.
  const int nv = session.active.header.nv;
  if (session.model && !model_fits(*session.model, nv)) session.model.reset();
  if (session.stratum && *session.stratum >= nv) session.stratum.reset();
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
