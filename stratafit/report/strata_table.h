// What ESTIMATE shows of the data set once its strata are built: the
// record counts, the cases and controls with their codes, and the strata
// table, fifteen strata to a group. A value too wide to leave a blank
// before it in I4 widens the field of the whole table (fewer strata to a
// group then keep the lines within 80 characters). Beyond kStrataInTable
// strata (only with the limits lifted) a table of their shapes stands in
// its place, and says so.
#pragma once

#include "common/unit.h"
#include "stratafit/data/strata.h"

// The most strata the table lists one by one: the most the limits allow.
constexpr int kStrataInTable = kMaxStrata;

void write_strata_summary(Unit& output, const StrataData& data);
