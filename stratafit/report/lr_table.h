// The table of single-term likelihood-ratio tests: the heading, then a row
// per term as its refit converges, the term's statistic on the line of its
// last predictor with its chi-square (1 df) P-value, every earlier factor
// of a product on a line of its own. Where the data are separated, a refit
// that fails gets a row saying so and the others go on.
#pragma once

#include <span>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/fit/lr.h"

void write_lr_heading(Unit& output);

class LrTableWriter : public LrObserver {
 public:
  LrTableWriter(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels)
      : output_(output), model_(model), labels_(labels) {}
  void on_row(int term, double statistic) override;
  // Where the data are separated: the term's row says why it has no
  // statistic.
  void on_failed_row(int term, FitStatus status) override;

 private:
  Unit& output_;
  const ModelSpec& model_;
  std::span<const VariableLabel> labels_;
};
