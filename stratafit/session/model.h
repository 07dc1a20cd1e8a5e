// The MODEL command and lookup_names: command words matched against the
// active file's labels, product terms formed from "*" operators.
#pragma once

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

// MODEL: sets session.model, or reports and leaves no model.
void model_command(Session& session, const CommandWords& words);
