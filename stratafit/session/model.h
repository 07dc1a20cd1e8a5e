// The commands that name variables of the active file: MODEL (the
// response, the predictors and the product terms formed from "*"
// operators) and STRATUM, and lookup_names, which matches their words
// against the file's labels.
#pragma once

#include <span>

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

// MODEL: sets session.model, or reports and leaves no model.
void model_command(Session& session, const CommandWords& words);

// STRATUM [name]: the stratum variable, or none.
void stratum_command(Session& session, const CommandWords& words);
