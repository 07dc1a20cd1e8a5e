// The report of EXACT: one row per term with the exact estimate, its
// limits, the odds ratio and its limits, and three P values at beta = 0.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"

struct ExactRow {
  bool varies = false;  // false: the row prints dots
  double estimate = 0;
  bool median_unbiased = false;  // printed with "*" after the estimate
  double lower = 0;              // -infinity: "-INF"
  double upper = 0;              // +infinity: "INF"
  double score_p = 0;
  double probability_p = 0;
  double mid_p = 0;
};

// rows[t] belongs to term t; level in percent.
void write_exact_report(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels,
                        double level, std::span<const ExactRow> rows);
