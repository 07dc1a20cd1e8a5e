// A small dense linear program solver for the separation check: few
// equality rows (one per model term) and many bounded columns,
//   maximise c'x  subject to  A x = b,  0 <= x <= upper,
// solved by the bounded-variable primal simplex method on a full tableau.
// It starts from an artificial basis (phase 1 drives the artificials to 0
// when b is not 0) and chooses entering and leaving variables by Bland's
// rule, so a degenerate problem (b = 0 is the usual case here) cannot
// cycle. The data are expected scaled so that entries are at most 1.
#pragma once

#include <limits>
#include <vector>

constexpr double kNoUpperBound = std::numeric_limits<double>::infinity();

struct LinearProgram {
  int rows = 0;
  int columns = 0;
  std::vector<double> a;      // rows x columns, by rows
  std::vector<double> b;      // rows
  std::vector<double> c;      // columns
  std::vector<double> upper;  // columns; kNoUpperBound where there is none
};

enum class LinearProgramStatus { optimal, infeasible, unbounded, iteration_limit };

struct LinearProgramSolution {
  LinearProgramStatus status = LinearProgramStatus::optimal;
  double objective = 0;
  std::vector<double> x;
  // The simplex multipliers of the rows at the optimum: c_j - a_j' pi is
  // at most 0 for every column at its lower bound and at least 0 for every
  // column at its upper bound.
  std::vector<double> multipliers;
};

[[nodiscard]] LinearProgramSolution solve_linear_program(const LinearProgram& lp);
