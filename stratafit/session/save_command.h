// SAVE NAME: the results of every analysis since the last ESTIMATE as
// NAME.csv, and the fitted model (log likelihoods, AIC, counts, level and
// the covariance matrix) as NAME_model.csv.
#pragma once

#include <string>
#include <string_view>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

void save_command(Session& session, const CommandWords& words);

// The name a file of results takes: the argument as typed with `ending`
// appended, unless it ends in it already (in either case).
std::string result_file_name(const CommandWords& words, std::string_view ending);

// Writes a whole file: false when it could not be written, and then no
// file of that name is left half-written.
[[nodiscard]] bool write_whole_file(const std::string& name, std::string_view text);
