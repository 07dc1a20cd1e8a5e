#include "stratafit/estimation/core/case_sets.h"

#include <cmath>
#include <cstdint>
#include <map>

// Chase's minimal-change order. p[0] = t + 1 and p[t + 1] = -2 are
// sentinels; p[1..t] mark the positions: 0 outside the subset, a positive
// rank inside, -1 for a position passed over in the current sweep.
void start_subsets(SubsetState& state, int m, int t) {
  auto& p = state.p;
  p.fill(0);
  p[0] = t + 1;
  for (int i = t - m + 1; i <= t; ++i) p[i] = i - (t - m);
  p[t + 1] = -2;
}

bool next_subset(SubsetState& state, int& x, int& y) {
  auto& p = state.p;
  int j = 1;
  while (p[j] <= 0) ++j;
  if (p[j - 1] == 0) {
    for (int i = 2; i <= j - 1; ++i) p[i] = -1;
    p[j] = 0;
    p[1] = 1;
    x = 1;
    y = j;
    return true;
  }
  if (j > 1) p[j - 1] = 0;
  do {
    ++j;
  } while (p[j] > 0);
  const int k = j - 1;
  int i = j;
  while (p[i] == 0) {
    p[i] = -1;
    ++i;
  }
  if (p[i] == -1) {
    p[i] = p[k];
    p[k] = -1;
    x = i;
    y = k;
    return true;
  }
  if (i == p[0]) return false;
  p[j] = p[i];
  p[i] = 0;
  x = j;
  y = i;
  return true;
}

double case_set_count(int t, int m) {
  double sets = 1;
  for (int i = 0; i < m; ++i) sets = sets * (t - i) / (i + 1);
  return sets;
}

PooledCaseSets pool_case_sets(std::span<const double> rows, int t, int columns,
                              std::span<const int> kept, int case_begin, int cases) {
  const auto k = kept.size();
  // Sums over subjects in the order of the stratum, so that the cases'
  // own set gives exactly 0.
  const auto sum_of = [&](std::uint64_t mask) {
    std::vector<double> v(k, 0.0);
    for (int a = 0; a < t; ++a) {
      if ((mask >> a & 1U) == 0U) continue;
      const std::span<const double> subject =
          rows.subspan(static_cast<std::size_t>(a) * static_cast<std::size_t>(columns));
      for (std::size_t r = 0; r < k; ++r) v[r] += subject[kept[r]] - rows[kept[r]];
    }
    return v;
  };
  std::uint64_t case_mask = 0;
  for (int a = case_begin; a < case_begin + cases; ++a) case_mask |= std::uint64_t{1} << a;
  const std::vector<double> observed = sum_of(case_mask);
  std::map<std::vector<double>, double> sets;
  // The subsets of `cases` subjects in increasing order of their masks
  // (the next larger number with as many bits set).
  const std::uint64_t end = std::uint64_t{1} << t;
  for (std::uint64_t mask = (std::uint64_t{1} << cases) - 1; mask < end;) {
    std::vector<double> v = sum_of(mask);
    for (std::size_t r = 0; r < k; ++r) v[r] -= observed[r];
    sets[v] += 1;
    const std::uint64_t low = mask & (~mask + 1);
    const std::uint64_t ripple = mask + low;
    mask = (((ripple ^ mask) >> 2) / low) | ripple;
  }
  PooledCaseSets pooled;
  pooled.sets = static_cast<int>(sets.size());
  for (const auto& [sums, count] : sets) {
    pooled.sums.insert(pooled.sums.end(), sums.begin(), sums.end());
    pooled.counts.push_back(count);
  }
  return pooled;
}

std::vector<double> inclusion_probabilities(std::span<const double> weights, int m,
                                            std::size_t max_cells) {
  const int t = static_cast<int>(weights.size());
  if (m <= 0 || m >= t) return {};
  // after[j][l]: the sum over the l-subsets of subjects j.. of their
  // weights' products; before likewise of subjects ..j-1, a row at a time.
  const auto levels = static_cast<std::size_t>(m) + 1;
  if (static_cast<std::size_t>(t) + 1 > max_cells / levels) return {};
  std::vector<double> after((static_cast<std::size_t>(t) + 1) * levels, 0.0);
  const auto at = [&](int j, int l) -> double& {
    return after[static_cast<std::size_t>(j) * levels + static_cast<std::size_t>(l)];
  };
  at(t, 0) = 1;
  for (int j = t - 1; j >= 0; --j) {
    at(j, 0) = 1;
    for (int l = 1; l <= m; ++l) at(j, l) = at(j + 1, l) + weights[j] * at(j + 1, l - 1);
  }
  const double total = at(0, m);
  if (!(total > 0) || !std::isfinite(total)) return {};
  std::vector<double> before(levels, 0.0);
  before[0] = 1;
  std::vector<double> pi(t);
  for (int j = 0; j < t; ++j) {
    // The (m-1)-subsets of the others, split at j.
    double others = 0;
    for (int l = 0; l < m; ++l) others += before[l] * at(j + 1, m - 1 - l);
    pi[j] = weights[j] * others / total;
    if (!std::isfinite(pi[j])) return {};
    for (int l = m; l >= 1; --l) before[l] += weights[j] * before[l - 1];
  }
  return pi;
}
