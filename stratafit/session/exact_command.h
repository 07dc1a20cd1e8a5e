// EXACT: exact conditional inference for each term on the data set that the
// last ESTIMATE built, and the record of what that data set was built from
// (model, stratum variable, order and file), so that EXACT can tell whether
// it still belongs to the current model.
#pragma once

#include "stratafit/session/reader.h"
#include "stratafit/session/session.h"

// What the stored data set was built from, as of now.
StrataBasis current_strata_basis(const Session& session);

// Whether the data set in memory belongs to the current model, stratum
// variable, order and file (EXACT and FIRTH work on it only then).
enum class StoredData { none, changed, current };
StoredData stored_data_state(const Session& session);

void exact_command(Session& session, const CommandWords& words);
