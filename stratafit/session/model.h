// The commands that name variables of the active file: MODEL (the
// response, the predictors and the product terms formed from "*"
// operators) and STRATUM, and lookup_names, which matches their words
// against the file's labels.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

enum class LookupStatus { ok, constant_missing, first_name_unknown, predictor_unknown };
enum class LookupMode { model, stratum };

struct LookupResult {
  LookupStatus status = LookupStatus::ok;
  int first = 0;  // the response (MODEL) or the stratum variable (STRATUM): a position
  int predictor_count = 0;
  std::array<int, kMaxWords> predictors{};  // [0..predictor_count-1]: positions
};

// Writes " The name ... does not appear in the list of variables." to
// `console` for an unknown name. In STRATUM mode the caller passes a word
// count of 2 and leaves the stratum variable cleared on first_name_unknown.
[[nodiscard]] LookupResult lookup_names(const CommandWords& words, int word_count,
                                        std::span<const VariableLabel> labels, LookupMode mode,
                                        Unit& console);

// The variables (positions) named by words 2 to word_count of a command
// that lists names only (TEST, FACTOR). Word 3, which the reader keeps as
// typed, is checked as a label here. A refused or unknown name is reported
// on the console and gives no value.
[[nodiscard]] std::optional<std::vector<int>> lookup_variables(
    const CommandWords& words, std::span<const VariableLabel> labels, Unit& console);

// MODEL: sets session.model, or reports and leaves no model.
void model_command(Session& session, const CommandWords& words);

// FACTOR NAME ...: the variables become categorical (their levels read
// from the active file); FACTOR alone clears them.
void factor_command(Session& session, const CommandWords& words);

// STRATUM [name]: the stratum variable, or none.
void stratum_command(Session& session, const CommandWords& words);
