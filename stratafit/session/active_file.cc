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

namespace {

// A new active file: what belonged to the one before goes.
void forget_earlier_file(Session& session) {
  discard_fitted_data(session);
  session.controls_first = false;
  // The factors' levels were read from the file before.
  session.factors.clear();
  // As are the cluster and the weight, variables of the old file.
  session.cluster.reset();
  session.weight.reset();
  // The model and the stratum variable are kept as positions; a position
  // beyond the new file's variables would name nothing.
  const int nv = session.active.header.nv;
  if (session.model && !model_fits(*session.model, nv)) session.model.reset();
  if (session.stratum && *session.stratum >= nv) session.stratum.reset();
}

// A label's name part, without its blanks.
std::string label_name(const VariableLabel& label) {
  std::string name;
  for (const char c : label) {
    if (c != ' ') name += c;
  }
  return name;
}

// A text as the listing shows it: at most kShownText characters.
constexpr std::size_t kShownText = 24;
constexpr std::size_t kShownCodes = 20;
constexpr std::size_t kKeyLine = 64;
std::string shown_text(const std::string& text) {
  if (text.size() <= kShownText) return text;
  return text.substr(0, kShownText - 3) + "...";
}

// The names the labels were made from, where they differ beyond case, and
// the codes of each text column.
void write_csv_listing(Unit& unit, const CsvTable& table) {
  bool heading = false;
  for (const CsvColumn& column : table.columns) {
    const std::string label = label_name(column.label);
    std::string upper = column.name;
    for (char& c : upper) c = upper_char(c);
    if (upper == label) continue;
    if (!heading) write_records(unit, kCsvNamesMapped);
    heading = true;
    write_records(unit, kCsvNameMapped, {label, shown_text(column.name)});
  }
  heading = false;
  for (const CsvColumn& column : table.columns) {
    if (column.key.empty()) continue;
    if (!heading) write_records(unit, kCsvKeyHeading);
    heading = true;
    std::string name = label_name(column.label);
    std::string line;
    const std::size_t shown = std::min(column.key.size(), kShownCodes);
    for (std::size_t k = 0; k < shown; ++k) {
      std::string code = std::to_string(k + 1) + " = " + shown_text(column.key[k]);
      if (k + 1 < column.key.size()) code += ',';
      if (!line.empty() && line.size() + 1 + code.size() > kKeyLine) {
        write_records(unit, kCsvKey, {name, line});
        name.clear();
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += code;
    }
    write_records(unit, kCsvKey, {name, line});
    if (shown < column.key.size()) {
      write_records(unit, kCsvKeyMore, {std::to_string(column.key.size() - shown)});
    }
  }
}

// USE of a comma-separated file: read whole, or refused with where the
// fault lies.
bool use_csv(Session& session, const std::string& name) {
  const CsvUse use = use_csv_file(session.active, name, session.limits.variables);
  const CsvOutcome& read = use.read;
  const std::string line = std::to_string(read.line);
  const std::string column = std::to_string(read.column);
  if (use.not_found) {
    report_and_end_command_file(session, kNoSuchCsvFile);
    return false;
  }
  switch (read.status) {
    case CsvStatus::ok:
      break;
    case CsvStatus::empty:
      report_and_end_command_file(session, kCsvEmpty);
      return false;
    case CsvStatus::binary:
      report_and_end_command_file(session, kCsvBinary, {line});
      return false;
    case CsvStatus::ragged:
      report_and_end_command_file(session, kCsvRagged, {line, std::to_string(read.fields), column});
      return false;
    case CsvStatus::not_a_number:
      report_and_end_command_file(session, kCsvNotANumber,
                                  {line, column, shown_text(read.name), shown_text(read.text)});
      return false;
    case CsvStatus::open_quote:
      report_and_end_command_file(session, kCsvOpenQuote, {line});
      return false;
    case CsvStatus::no_letter:
      report_and_end_command_file(session, kCsvNoLetter, {column});
      return false;
    case CsvStatus::duplicate_name:
      report_and_end_command_file(session, kCsvDuplicateName, {column, shown_text(read.text)});
      return false;
    case CsvStatus::too_many_variables:
      report_limit_and_end_command_file(session, kCsvTooManyColumns);
      return false;
    case CsvStatus::no_memory:
      report_no_memory(session, use.bytes * 2);
      return false;
  }
  write_label_list(session.console, session.active.header);
  if (session.active.csv->semicolons) write_records(session.console, kCsvSemicolons);
  write_csv_listing(session.console, *session.active.csv);
  return true;
}

}  // namespace

void use_command(Session& session, const CommandWords& words) {
  const std::string argument = words.argument.substr(0, words.argument_length);
  if (is_csv_name(argument)) {
    if (!use_csv(session, argument)) return;
    forget_earlier_file(session);
    return;
  }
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
  forget_earlier_file(session);
}

void names_command(Session& session, const CommandWords&) {
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  write_label_list(session.console, session.active.header);
  if (session.active.csv) write_csv_listing(session.console, *session.active.csv);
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
