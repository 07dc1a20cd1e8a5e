// The report of COMBINE: the combination as typed, then its coefficient,
// standard error, z and P, and its confidence limits with the odds ratio,
// laid out as ESTIMATE's tables.
#pragma once

#include "common/unit.h"
#include "stratafit/report/saved_results.h"

// row: as estimate_row made it, its term the combination's text.
void write_combination(Unit& output, const ResultRow& row);
