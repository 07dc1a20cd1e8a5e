// What ESTIMATE shows of the data set once its strata are built: the
// record counts, the cases and controls with their codes, and the strata
// table, fifteen strata to a group.
#pragma once

#include "common/unit.h"
#include "stratafit/data/strata.h"

// Strata to a group of the table; the layouts below hold as many (15I4).
constexpr int kStrataPerGroup = 15;

void write_strata_summary(Unit& output, const StrataData& data);
