// The MODEL command and lookup_names: command words matched against the
// active file's labels, product terms formed from "*" operators.
#pragma once

#include <optional>
#include <vector>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

enum class LookupStatus { ok, constant_missing, first_name_unknown, predictor_unknown };
enum class LookupMode { model, stratum };

struct LookupResult {
  LookupStatus status = LookupStatus::ok;
  int first_index = 0;  // response (MODEL) or stratum variable (STRATUM), 1-based
  int predictor_count = 0;
  std::array<int, kMaxWords> predictors{};  // [0..predictor_count-1], variable numbers
};

// Writes " The name ... does not appear in the list of variables." to
// `console` for an unknown name. In STRATUM mode the caller passes a word
// count of 2 and leaves the stratum variable cleared on first_name_unknown.
[[nodiscard]] LookupResult lookup_names(const CommandWords& words, int word_count,
                                        const VariableLabel* labels, int nv, LookupMode mode,
                                        Unit& console);

// The variables (1-based) named by words 2 to word_count of a command that
// lists names only (TEST, FACTOR). Word 3, which the reader keeps as typed,
// is checked as a label here. A refused or unknown name is reported on the
// console and gives no value.
[[nodiscard]] std::optional<std::vector<int>> lookup_variables(const CommandWords& words,
                                                               const VariableLabel* labels, int nv,
                                                               Unit& console);

// MODEL: sets session.model, or reports and leaves no model.
void model_command(Session& session, const CommandWords& words);
