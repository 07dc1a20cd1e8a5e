#include "stratafit/estimation/separation/separation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "stratafit/estimation/separation/simplex.h"

namespace {

// A term whose column of D keeps less than this share of its length once
// the earlier terms' columns are projected out is a combination of them.
constexpr double kDependent = 1e-8;
// A row of the overlapping pairs adds to their row space when more than
// this much of it (rows scaled to a largest entry of 1) is new; a term lies
// outside that space when more than kOutside of its unit vector does.
constexpr double kNewDirection = 1e-8;
constexpr double kOutside = 1e-6;

using Rows = std::vector<std::vector<double>>;

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// Projects v off the orthonormal vectors q, twice over for accuracy.
void project_off(std::vector<double>& v, const Rows& q) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::vector<double>& u : q) {
      const double f = dot(v, u);
      for (std::size_t i = 0; i < v.size(); ++i) v[i] -= f * u[i];
    }
  }
}

// The case-minus-control differences, one row per pair, all NT terms.
Rows pair_differences(const StrataView& view, int nt, bool cases_second) {
  Rows d;
  for (const StratumRange range : stratum_ranges(view)) {
    const int m = range.first;
    const int t = range.size;
    const int off = range.offset;
    if (m == 0 || m == t) continue;
    const int case_begin = cases_second ? off + m : off;
    const int case_end = cases_second ? off + t : off + m;
    const int control_begin = cases_second ? off : off + m;
    const int control_end = cases_second ? off + m : off + t;
    for (int a = case_begin; a < case_end; ++a) {
      for (int c = control_begin; c < control_end; ++c) {
        std::vector<double> row(nt);
        for (int r = 0; r < nt; ++r) row[r] = view.x[a * nt + r] - view.x[c * nt + r];
        d.push_back(std::move(row));
      }
    }
  }
  return d;
}

// Marks the terms left out (zero columns and combinations of earlier ones,
// in model order) and returns the kept terms' indices.
std::vector<int> independent_terms(const Rows& d, int nt, std::array<bool, kMaxTerms>& left_out) {
  std::vector<int> kept;
  Rows basis;  // orthonormal, over the pairs
  for (int r = 0; r < nt; ++r) {
    std::vector<double> column(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) column[i] = d[i][r];
    const double length = std::sqrt(dot(column, column));
    bool independent = length > 0;
    if (independent) {
      project_off(column, basis);
      const double rest = std::sqrt(dot(column, column));
      independent = rest > kDependent * length;
      if (independent) {
        for (double& v : column) v /= rest;
        basis.push_back(std::move(column));
      }
    }
    left_out[r] = !independent;
    if (independent) kept.push_back(r);
  }
  return kept;
}

// The largest size of each kept term's differences.
std::vector<double> column_scales(const Rows& d, const std::vector<int>& kept) {
  std::vector<double> scale(kept.size(), 0.0);
  for (const std::vector<double>& row : d) {
    for (std::size_t j = 0; j < kept.size(); ++j)
      scale[j] = std::max(scale[j], std::fabs(row[kept[j]]));
  }
  return scale;
}

// The rows on the kept terms, each column divided by its scale and each
// row then scaled to a largest entry of 1 (zero rows dropped),
// without repeats. Positive scales change neither the cone's shape nor a
// sign.
Rows scaled_rows(const Rows& d, const std::vector<int>& kept, const std::vector<double>& scale) {
  const std::size_t k = kept.size();
  Rows rows;
  for (const std::vector<double>& row : d) {
    std::vector<double> e(k);
    double largest = 0;
    for (std::size_t j = 0; j < k; ++j) {
      e[j] = row[kept[j]] / scale[j];
      largest = std::max(largest, std::fabs(e[j]));
    }
    if (largest == 0) continue;
    for (double& v : e) v /= largest;
    rows.push_back(std::move(e));
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Whether target lies in cone(positive) + span(free): a phase-1 problem.
bool in_dual_cone(const Rows& positive, const Rows& free, const std::vector<double>& target,
                  bool& failed) {
  const int k = static_cast<int>(target.size());
  LinearProgram lp;
  lp.rows = k;
  lp.columns = static_cast<int>(positive.size() + 2 * free.size());
  lp.a.assign(static_cast<std::size_t>(k) * lp.columns, 0.0);
  int column = 0;
  const auto add = [&](const std::vector<double>& v, double sign) {
    for (int i = 0; i < k; ++i)
      lp.a[static_cast<std::size_t>(i) * lp.columns + column] = sign * v[i];
    ++column;
  };
  for (const std::vector<double>& v : positive) add(v, 1);
  for (const std::vector<double>& v : free) add(v, 1);
  for (const std::vector<double>& v : free) add(v, -1);
  lp.b = target;
  lp.c.assign(lp.columns, 0.0);
  lp.upper.assign(lp.columns, kNoUpperBound);
  const LinearProgramSolution solution = solve_linear_program(lp);
  if (solution.status == LinearProgramStatus::optimal) return true;
  if (solution.status != LinearProgramStatus::infeasible) failed = true;
  return false;
}

}  // namespace

Separation find_separation(const StrataView& view, int nt, bool cases_second) {
  Separation result;
  if (nt <= 0 || nt > kMaxTerms) return result;
  const Rows d = pair_differences(view, nt, cases_second);
  result.pairs = static_cast<int>(d.size());
  for (const std::vector<double>& row : d) {
    for (double v : row) {
      if (!std::isfinite(v)) {
        result.status = SeparationStatus::undecided;
        return result;
      }
    }
  }
  const std::vector<int> kept = independent_terms(d, nt, result.left_out);
  const int k = static_cast<int>(kept.size());
  if (k == 0) {
    result.overlapping = result.pairs;
    return result;
  }
  const std::vector<double> scales = column_scales(d, kept);
  const Rows rows = scaled_rows(d, kept, scales);

  // The dual of max sum s, D d >= s, 0 <= s <= 1: max sum u subject to
  // D'(u + v) = 0, 0 <= u <= 1, v >= 0. Its multipliers are an optimal d:
  // every pair that can be positive has D d >= 1 there, every other 0.
  const int n = static_cast<int>(rows.size());
  LinearProgram lp;
  lp.rows = k;
  lp.columns = 2 * n;
  lp.a.assign(static_cast<std::size_t>(k) * lp.columns, 0.0);
  lp.c.assign(lp.columns, 0.0);
  lp.upper.assign(lp.columns, kNoUpperBound);
  lp.b.assign(k, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < k; ++r) {
      lp.a[static_cast<std::size_t>(r) * lp.columns + i] = rows[i][r];
      lp.a[static_cast<std::size_t>(r) * lp.columns + n + i] = rows[i][r];
    }
    lp.c[i] = 1;
    lp.upper[i] = 1;
  }
  const LinearProgramSolution solution = solve_linear_program(lp);
  if (solution.status != LinearProgramStatus::optimal) {
    result.status = SeparationStatus::undecided;
    return result;
  }
  Rows positive;
  Rows overlap;
  for (const std::vector<double>& row : rows) {
    const double value = dot(row, solution.multipliers);
    if (value < -1e-6) {
      result.status = SeparationStatus::undecided;
      return result;
    }
    (value > 0.5 ? positive : overlap).push_back(row);
  }
  result.overlapping = result.pairs;
  if (positive.empty()) return result;
  for (const std::vector<double>& row : d) {
    double value = 0;
    double largest = 0;
    for (int j = 0; j < k; ++j) {
      const double e = row[kept[j]] / scales[j];
      value += e * solution.multipliers[j];
      largest = std::max(largest, std::fabs(e));
    }
    if (largest > 0 && value > 0.5 * largest) --result.overlapping;
  }
  result.separated = true;
  for (int j = 0; j < k; ++j) result.direction[kept[j]] = solution.multipliers[j] / scales[j];

  // The row space of the overlapping pairs; the terms outside it grow.
  Rows space;
  for (const std::vector<double>& row : overlap) {
    std::vector<double> v = row;
    project_off(v, space);
    const double rest = std::sqrt(dot(v, v));
    if (rest > kNewDirection) {
      for (double& x : v) x /= rest;
      space.push_back(std::move(v));
    }
  }
  for (int j = 0; j < k; ++j) {
    std::vector<double> unit(k, 0.0);
    unit[j] = 1;
    project_off(unit, space);
    if (std::sqrt(dot(unit, unit)) <= kOutside) continue;
    bool failed = false;
    std::vector<double> target(k, 0.0);
    target[j] = 1;
    const bool up = in_dual_cone(positive, overlap, target, failed);
    target[j] = -1;
    const bool down = in_dual_cone(positive, overlap, target, failed);
    if (failed) {
      result.status = SeparationStatus::undecided;
      return result;
    }
    SeparationSign& sign = result.sign[kept[j]];
    if (up && !down) {
      sign = SeparationSign::grows;
    } else if (down && !up) {
      sign = SeparationSign::falls;
    } else if (!up && !down) {
      sign = SeparationSign::either;
    }
  }
  return result;
}
