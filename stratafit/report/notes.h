// The console notes on strata that are probably not what the user meant
// (see strata_notes): written after the strata table, before the fit.
#pragma once

#include "common/unit.h"
#include "stratafit/data/strata_notes.h"

void write_strata_notes(Unit& console, const StrataNotes& notes);
