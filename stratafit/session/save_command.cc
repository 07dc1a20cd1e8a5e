#include "stratafit/session/save_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/platform.h"
#include "stratafit/report/saved_results.h"
#include "stratafit/session/messages.h"

namespace {

// The file name as typed: the argument in the case it was typed in.
std::string typed_name(const CommandWords& words) {
  if (!words.typed_argument.empty()) return words.typed_argument;
  return words.argument.substr(0, static_cast<std::size_t>(words.argument_length));
}

// Whether writing `target` would replace the CSV file the data set was
// read from: SAVE study after USE study.csv would lose the data.
bool is_data_file(const Session& session, const std::string& target) {
  if (!session.active.open || !session.active.csv) return false;
  std::error_code error;
  return std::filesystem::equivalent(resolve_name(target), resolve_name(session.active.name),
                                     error);
}

}  // namespace

std::string result_file_name(const CommandWords& words, std::string_view ending) {
  return with_qualifier(typed_name(words), ending);
}

bool write_whole_file(const std::string& name, std::string_view text) {
  // The file takes its name only once it is whole: a failed write leaves
  // any earlier file of that name as it was.
  ReplacingFile file;
  if (!start_replacing(file, name)) return false;
  if (std::fwrite(text.data(), 1, text.size(), file.stream) != text.size()) {
    abandon_replacing(file);
    return false;
  }
  return finish_replacing(file);
}

void save_command(Session& session, const CommandWords& words) {
  if (session.results.empty()) {
    report_and_end_command_file(session, kNothingToSave);
    return;
  }
  // SAVE results and SAVE results.csv both write results.csv beside
  // results_model.csv; an ending typed in capitals stays so on both.
  const std::string results = result_file_name(words, ".csv");
  const std::size_t stem = results.size() - 4;
  const std::string model = results.substr(0, stem) + "_model" + results.substr(stem);
  for (const std::string& name : {results, model}) {
    if (is_data_file(session, name)) {
      report_and_end_command_file(session, kSaveOverData, {name});
      return;
    }
  }
  if (!write_whole_file(results, results_csv(session.results))) {
    report_and_end_command_file(session, kSaveFailed, {results});
    return;
  }
  if (session.model_summary && !write_whole_file(model, model_csv(*session.model_summary))) {
    report_and_end_command_file(session, kSaveFailed, {model});
    return;
  }
  if (session.model_summary) {
    write_records(session.console, kSaved, {results, model});
  } else {
    write_records(session.console, kSavedNoModel, {results});
  }
}
