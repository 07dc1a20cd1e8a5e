// The iteration trace of ESTIMATE, written as the fit reports its steps:
// the convergence criterion and the tolerance, a line for every step after
// the first, and with SWITCH on the coefficients after every step that did
// not converge.
#pragma once

#include "common/unit.h"
#include "stratafit/estimation/fit/fit.h"

class TraceWriter : public FitObserver {
 public:
  TraceWriter(Unit& output, bool switch_on) : output_(output), switch_on_(switch_on) {}
  void on_start(double tolerance) override;
  void on_step(const FitStep& step) override;

 private:
  Unit& output_;
  bool switch_on_;
};
