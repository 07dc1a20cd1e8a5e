#include "stratafit/estimation/separation/simplex.h"

#include <cmath>
#include <cstddef>

namespace {

// Entries and reduced costs below this count as 0: the data are scaled to
// at most 1, and a tableau of twenty rows loses few digits.
constexpr double kTolerance = 1e-9;

struct Tableau {
  int m = 0;                  // rows
  int n = 0;                  // structural columns; the artificials follow, n + m in all
  int width = 0;              // n + m
  std::vector<double> t;      // B^-1 [A S], m x width
  std::vector<double> value;  // of the basic variable of each row
  std::vector<int> basis;     // the column basic in each row
  std::vector<bool> at_upper;
  std::vector<bool> basic;
  std::vector<double> upper;
  std::vector<double> sign;  // S: the row signs that made b >= 0

  double& at(int i, int j) { return t[static_cast<std::size_t>(i) * width + j]; }
  [[nodiscard]] double at(int i, int j) const { return t[static_cast<std::size_t>(i) * width + j]; }
};

void pivot(Tableau& tab, int row, int column) {
  const double p = tab.at(row, column);
  for (int j = 0; j < tab.width; ++j) tab.at(row, j) /= p;
  for (int i = 0; i < tab.m; ++i) {
    if (i == row) continue;
    const double f = tab.at(i, column);
    if (f == 0) continue;
    for (int j = 0; j < tab.width; ++j) tab.at(i, j) -= f * tab.at(row, j);
    tab.at(i, column) = 0;
  }
  tab.basic[tab.basis[row]] = false;
  tab.basis[row] = column;
  tab.basic[column] = true;
  tab.at_upper[column] = false;
}

// The value of nonbasic column j.
double nonbasic_value(const Tableau& tab, int j) { return tab.at_upper[j] ? tab.upper[j] : 0.0; }

// Runs the simplex iterations for the costs `cost` (width entries).
LinearProgramStatus iterate(Tableau& tab, const std::vector<double>& cost, long long& budget) {
  std::vector<double> reduced(tab.width);
  for (;;) {
    if (--budget < 0) return LinearProgramStatus::iteration_limit;
    // Reduced costs: c_j - c_B' T_j. Bland's rule: the first column that
    // improves.
    int entering = -1;
    double direction = 0;
    for (int j = 0; j < tab.width && entering < 0; ++j) {
      if (tab.basic[j] || tab.upper[j] == 0) continue;
      double r = cost[j];
      for (int i = 0; i < tab.m; ++i) r -= cost[tab.basis[i]] * tab.at(i, j);
      if (!tab.at_upper[j] && r > kTolerance) {
        entering = j;
        direction = 1;
      } else if (tab.at_upper[j] && r < -kTolerance) {
        entering = j;
        direction = -1;
      }
    }
    if (entering < 0) return LinearProgramStatus::optimal;

    // Ratio test: the entering column moves by theta in `direction`, the
    // basic variable of row i by -direction * theta * T_ij.
    double theta = tab.upper[entering];  // a bound flip
    int leaving_row = -1;
    bool leaves_at_upper = false;
    for (int i = 0; i < tab.m; ++i) {
      const double alpha = direction * tab.at(i, entering);
      const int k = tab.basis[i];
      double limit = kNoUpperBound;
      bool to_upper = false;
      if (alpha > kTolerance) {
        limit = tab.value[i] / alpha;
      } else if (alpha < -kTolerance && std::isfinite(tab.upper[k])) {
        limit = (tab.upper[k] - tab.value[i]) / -alpha;
        to_upper = true;
      } else {
        continue;
      }
      if (limit < 0) limit = 0;
      if (limit < theta || (limit == theta && leaving_row >= 0 && k < tab.basis[leaving_row])) {
        theta = limit;
        leaving_row = i;
        leaves_at_upper = to_upper;
      }
    }
    if (std::isinf(theta)) return LinearProgramStatus::unbounded;

    for (int i = 0; i < tab.m; ++i) tab.value[i] -= direction * theta * tab.at(i, entering);
    if (leaving_row < 0) {
      tab.at_upper[entering] = !tab.at_upper[entering];
      continue;
    }
    const int leaving = tab.basis[leaving_row];
    const double entering_value = nonbasic_value(tab, entering) + direction * theta;
    pivot(tab, leaving_row, entering);
    tab.value[leaving_row] = entering_value;
    tab.at_upper[leaving] = leaves_at_upper;
  }
}

}  // namespace

LinearProgramSolution solve_linear_program(const LinearProgram& lp) {
  LinearProgramSolution solution;
  Tableau tab;
  tab.m = lp.rows;
  tab.n = lp.columns;
  tab.width = tab.n + tab.m;
  tab.t.assign(static_cast<std::size_t>(tab.m) * tab.width, 0.0);
  tab.value.assign(tab.m, 0.0);
  tab.basis.assign(tab.m, 0);
  tab.at_upper.assign(tab.width, false);
  tab.basic.assign(tab.width, false);
  tab.upper.assign(tab.width, kNoUpperBound);
  tab.sign.assign(tab.m, 1.0);
  for (int j = 0; j < tab.n; ++j) tab.upper[j] = lp.upper[j];
  for (int i = 0; i < tab.m; ++i) {
    tab.sign[i] = lp.b[i] < 0 ? -1.0 : 1.0;
    for (int j = 0; j < tab.n; ++j)
      tab.at(i, j) = tab.sign[i] * lp.a[static_cast<std::size_t>(i) * tab.n + j];
    tab.at(i, tab.n + i) = 1;
    tab.value[i] = tab.sign[i] * lp.b[i];
    tab.basis[i] = tab.n + i;
    tab.basic[tab.n + i] = true;
  }
  long long budget = 100LL * tab.width + 1000;

  // Phase 1: the artificials are driven to 0.
  bool any = false;
  for (int i = 0; i < tab.m; ++i) any = any || tab.value[i] != 0;
  if (any) {
    std::vector<double> cost(tab.width, 0.0);
    for (int i = 0; i < tab.m; ++i) cost[tab.n + i] = -1;
    solution.status = iterate(tab, cost, budget);
    if (solution.status != LinearProgramStatus::optimal) return solution;
    double left = 0;
    for (int i = 0; i < tab.m; ++i) {
      if (tab.basis[i] >= tab.n) left += tab.value[i];
    }
    if (left > 1e-7) {
      solution.status = LinearProgramStatus::infeasible;
      return solution;
    }
  }
  // Phase 2: the artificials are held at 0.
  for (int i = 0; i < tab.m; ++i) {
    tab.upper[tab.n + i] = 0;
    tab.at_upper[tab.n + i] = false;
    if (tab.basis[i] >= tab.n) tab.value[i] = 0;
  }
  std::vector<double> cost(tab.width, 0.0);
  for (int j = 0; j < tab.n; ++j) cost[j] = lp.c[j];
  solution.status = iterate(tab, cost, budget);
  if (solution.status != LinearProgramStatus::optimal) return solution;

  solution.x.assign(tab.n, 0.0);
  for (int j = 0; j < tab.n; ++j) {
    if (!tab.basic[j]) solution.x[j] = nonbasic_value(tab, j);
  }
  for (int i = 0; i < tab.m; ++i) {
    if (tab.basis[i] < tab.n) solution.x[tab.basis[i]] = tab.value[i];
  }
  for (int j = 0; j < tab.n; ++j) solution.objective += lp.c[j] * solution.x[j];
  // pi' = c_B' B^-1, and B^-1 S is the artificials' block of the tableau.
  solution.multipliers.assign(tab.m, 0.0);
  for (int k = 0; k < tab.m; ++k) {
    double sum = 0;
    for (int i = 0; i < tab.m; ++i) sum += cost[tab.basis[i]] * tab.at(i, tab.n + k);
    solution.multipliers[k] = sum * tab.sign[k];
  }
  return solution;
}
