#include "stratafit/session/save_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/platform.h"
#include "stratafit/report/saved_results.h"
#include "stratafit/session/messages.h"

namespace {

bool ends_with_either_case(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    if (upper_char(tail[i]) != upper_char(ending[i])) return false;
  }
  return true;
}

}  // namespace

std::string result_file_name(std::string_view argument, std::string_view ending) {
  if (ends_with_either_case(argument, ending)) return std::string(argument);
  return std::string(argument) + std::string(ending);
}

bool write_whole_file(const std::string& name, std::string_view text) {
  // Written under a name of its own first, and renamed once whole, so
  // that a failed write leaves no half file under the name asked for.
  const std::string temporary = name + ".part";
  std::FILE* stream = create_or_replace(temporary);
  if (stream == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const bool closed = std::fclose(stream) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    return false;
  }
  // The rename replaces a file of that name in one step (on Windows too).
  std::error_code error;
  std::filesystem::rename(temporary, name, error);
  if (error) std::remove(temporary.c_str());
  return !error;
}

void save_command(Session& session, const CommandWords& words) {
  if (session.results.empty()) {
    report_and_end_command_file(session, kNothingToSave);
    return;
  }
  std::string base = words.argument.substr(0, static_cast<std::size_t>(words.argument_length));
  if (ends_with_either_case(base, ".csv")) base.resize(base.size() - 4);
  const std::string results = base + ".csv";
  const std::string model = base + "_model.csv";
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
