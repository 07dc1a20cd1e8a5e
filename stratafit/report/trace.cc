/*
 * Writes ESTIMATE's iteration trace as the fit calls back: the criterion and tolerance at the
 * start, then a line for each step after the first and, with SWITCH on, the coefficients.
 */
#include "stratafit/report/trace.h"

void TraceWriter::on_start(double tolerance) {
  write_records(output_,
                R"~(/, " Convergence criterion = ", "MAX ABS((Bi[K]-Bi[K-1])/Bi[K])", /,)~"
                R"~( " Iterations continue until ", "convergence criterion <=", F8.6, /)~",
                {tolerance});
}

void TraceWriter::on_step(const FitStep& step) {
  // The first step's criterion compares with 0 and is not shown.
  if (step.iteration > 1) {
    write_records(output_, R"~(15X, " Step", I3, "   Convergence criterion =", F10.6)~",
                  {step.iteration, step.criterion});
  }
  // A converged step prints no coefficients, so the last ones shown come from the step before it.
  if (step.converged || !switch_on_) return;
  FieldValues printed;
  printed.reserve(step.coefficients.size());
  for (const double b : step.coefficients) printed.emplace_back(b);
  // Four G14.7 values go to a record; the trace test shows six coefficients taking two records.
  write_records(output_, "5X, G14.7, 5X, G14.7, 5X, G14.7, 5X, G14.7", printed);
}
