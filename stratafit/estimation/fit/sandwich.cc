#include "stratafit/estimation/fit/sandwich.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "stratafit/estimation/core/likelihood.h"
#include "stratafit/estimation/fit/fit.h"

namespace {

// Ascending values with every NaN last, so that a sort by them is total.
bool before(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

double covariance_at(const BaseFit& fit, int i, int j) {
  return i >= j ? fit.covariance[i][j] : fit.covariance[j][i];
}

}  // namespace

RobustVariance robust_variance(std::span<const double> scores, std::span<const double> cluster,
                               const BaseFit& fit, int n) {
  RobustVariance result;
  n = std::clamp(n, 0, kMaxTerms);
  const std::size_t sets = cluster.size();
  const auto nn = static_cast<std::size_t>(n);
  if (n == 0 || scores.size() < sets * nn) return result;

  // The sets in order of their clusters; a stable sort keeps the set order
  // within each cluster.
  std::vector<std::size_t> order(sets);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return before(cluster[a], cluster[b]); });

  // The meat: the sum of U_c U_c' over the clusters.
  std::vector<double> meat(nn * nn, 0.0);
  std::vector<double> u(nn);
  for (std::size_t k = 0; k < sets;) {
    std::fill(u.begin(), u.end(), 0.0);
    const double value = cluster[order[k]];
    for (; k < sets && same(cluster[order[k]], value); ++k) {
      const std::size_t i = order[k];
      for (std::size_t r = 0; r < nn; ++r) u[r] += scores[i * nn + r];
    }
    ++result.clusters;
    for (std::size_t r = 0; r < nn; ++r) {
      for (std::size_t q = 0; q <= r; ++q) meat[r * nn + q] += u[r] * u[q];
    }
  }
  for (std::size_t r = 0; r < nn; ++r) {
    for (std::size_t q = r + 1; q < nn; ++q) meat[r * nn + q] = meat[q * nn + r];
  }

  // C M, then (C M) C, term by term in index order.
  std::vector<double> cm(nn * nn, 0.0);
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q < n; ++q) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += covariance_at(fit, r, k) * meat[k * nn + q];
      cm[r * nn + q] = sum;
    }
  }
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += cm[r * nn + k] * covariance_at(fit, k, q);
      result.covariance[r][q] = sum;
    }
  }

  // The robust Wald statistic through the generalised inverse of V: an
  // aliased term, with a zero row and column, drops out as in the fit.
  std::array<double, kPackedSize> packed{};
  std::array<double, kPackedSize> inverse{};
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q) packed[r * (r + 1) / 2 + q] = result.covariance[r][q];
  }
  if (invert_packed(packed, n, inverse).fault != PackedFault::none) return result;
  double wald = 0;
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q < n; ++q) {
      const double c = r >= q ? inverse[r * (r + 1) / 2 + q] : inverse[q * (q + 1) / 2 + r];
      wald += fit.coefficients[r] * c * fit.coefficients[q];
    }
  }
  result.wald = wald;
  result.wald_defined = std::isfinite(wald);
  return result;
}
