// The report of FIRTH: the penalized log likelihood at the estimate and at
// 0 with the global penalized likelihood-ratio test, then the coefficient
// table and the limits table laid out as ESTIMATE's, with the penalized LR
// test of each term where ESTIMATE has Coef/SE and profile penalized
// likelihood limits where it has Wald limits, and a line naming the terms
// whose estimates are infinite without the penalty.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/firth/firth.h"

// separated: for each term, "" when its estimate is finite without the
// penalty, else "+", "-" or "+/-". Level in percent.
void write_firth_report(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels,
                        double level, const FirthResult& result,
                        const std::vector<std::string_view>& separated);
