/*
 * Wraps Eigen behind spans and plain vectors: a Cholesky factor is copied into a row-major buffer
 * and solved against by two triangular solves, and an orthonormal basis is kept as a list of
 * Householder reflections. reduced() passes a vector through every stored reflection into the
 * shared work_ buffer. distance() and add() read that buffer's entries past size(), and add()
 * turns them into one new reflection. A span returned from one call is overwritten by the next
 * call.
 */
#include "stratafit/estimation/core/linalg.h"

// Plain scalar code: the same operations in the same order on every
// machine, whatever vector width it has. Only the MPL2 parts of Eigen.
#define EIGEN_DONT_VECTORIZE
#define EIGEN_MPL2_ONLY
#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Householder>
#include <cmath>
#include <utility>

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixMap = Eigen::Map<RowMatrix>;
using ConstMatrixMap = Eigen::Map<const RowMatrix>;
using VectorMap = Eigen::Map<Eigen::VectorXd>;
using ConstVectorMap = Eigen::Map<const Eigen::VectorXd>;

Eigen::Index index(std::size_t n) { return static_cast<Eigen::Index>(n); }

}  // namespace

std::optional<CholeskyFactor> cholesky(std::span<const double> a, int k) {
  if (k < 0 || a.size() < static_cast<std::size_t>(k) * static_cast<std::size_t>(k))
    return std::nullopt;
  CholeskyFactor factor;
  factor.k = k;
  factor.lower.assign(static_cast<std::size_t>(k) * static_cast<std::size_t>(k), 0.0);
  if (k == 0) return factor;
  // Eigen reads only the lower triangle of the mapped matrix; the size check above keeps the k x k
  // map within a.
  const Eigen::LLT<RowMatrix, Eigen::Lower> llt(ConstMatrixMap(a.data(), k, k));
  if (llt.info() != Eigen::Success) return std::nullopt;
  MatrixMap lower(factor.lower.data(), k, k);
  lower = llt.matrixL();
  // A pivot that is NaN passes the factorisation's own test.
  for (int j = 0; j < k; ++j) {
    const double pivot = lower(j, j);
    // The test is written as !(pivot > 0) so that a NaN pivot fails too, since every comparison
    // with NaN is false.
    if (!(pivot > 0) || !std::isfinite(pivot)) return std::nullopt;
  }
  return factor;
}

std::vector<double> solve(const CholeskyFactor& factor, std::span<const double> y) {
  const int k = factor.k;
  // y must hold at least k values, and only the first k are used.
  std::vector<double> x(y.begin(), y.begin() + k);
  if (k == 0) return x;
  const ConstMatrixMap lower(factor.lower.data(), k, k);
  VectorMap v(x.data(), k);
  // A forward solve with L, then a back solve with L', leaves A^-1 y in x.
  lower.triangularView<Eigen::Lower>().solveInPlace(v);
  lower.transpose().triangularView<Eigen::Upper>().solveInPlace(v);
  return x;
}

std::vector<double> inverse(const CholeskyFactor& factor) {
  const int k = factor.k;
  std::vector<double> inv(static_cast<std::size_t>(k) * static_cast<std::size_t>(k), 0.0);
  std::vector<double> unit(static_cast<std::size_t>(k), 0.0);
  // Column j of the inverse is the solve of the unit vector e_j; for k = 2 that means solving (1,
  // 0) and then (0, 1).
  for (int j = 0; j < k; ++j) {
    unit[static_cast<std::size_t>(j)] = 1;
    const std::vector<double> column = solve(factor, unit);
    unit[static_cast<std::size_t>(j)] = 0;
    for (int i = 0; i < k; ++i)
      inv[static_cast<std::size_t>(i) * k + j] = column[static_cast<std::size_t>(i)];
  }
  return inv;
}

double half_log_determinant(const CholeskyFactor& factor) {
  double sum = 0;
  for (int r = 0; r < factor.k; ++r)
    sum += std::log(factor.lower[static_cast<std::size_t>(r) * factor.k + r]);
  return sum;
}

std::span<double> OrthonormalBasis::reduced(std::span<const double> v) const {
  std::vector<double>& w = work_;
  w.assign(v.begin(), v.end());
  // Pads v with zeros, or cuts it, to length_.
  w.resize(length_, 0.0);
  double workspace = 0;
  for (std::size_t j = 0; j < tau_.size(); ++j) {
    VectorMap tail(w.data() + j, index(length_ - j));
    const ConstVectorMap essential(essential_[j].data(), index(essential_[j].size()));
    tail.applyHouseholderOnTheLeft(essential, tau_[j], &workspace);
  }
  return w;
}

double OrthonormalBasis::distance(std::span<const double> v) const {
  const std::span<double> w = reduced(v);
  const std::size_t m = tau_.size();
  return ConstVectorMap(w.data() + m, index(length_ - m)).norm();
}

double OrthonormalBasis::add(std::span<const double> v, double least) {
  const std::span<double> w = reduced(v);
  const std::size_t m = tau_.size();
  // A full basis has no direction left, so this returns 0 without measuring v.
  if (m == length_) return 0;
  VectorMap tail(w.data() + m, index(length_ - m));
  const double rest = tail.norm();
  // Written as !(rest > least), so a NaN norm adds nothing.
  if (!(rest > least)) return rest;
  double tau = 0;
  double beta = 0;
  // Reflects the tail onto beta times its first unit vector; Eigen leaves the reflection's
  // essential part in the tail's entries after the first, which are then stored.
  tail.makeHouseholderInPlace(tau, beta);
  tau_.push_back(tau);
  essential_.emplace_back(w.begin() + static_cast<std::ptrdiff_t>(m) + 1, w.end());
  return rest;
}

std::size_t OrthonormalBasis::size() const { return tau_.size(); }

std::size_t OrthonormalBasis::length() const { return length_; }

std::vector<std::vector<double>> OrthonormalBasis::vectors() const {
  std::vector<std::vector<double>> out;
  double workspace = 0;
  for (std::size_t i = 0; i < tau_.size(); ++i) {
    // The i-th column of the product of the reflections: only those up to
    // the i-th reach a unit vector at i.
    std::vector<double> q(length_, 0.0);
    q[i] = 1;
    // Applies reflections i down to 0. Reflections after i act only past entry i, so they leave
    // e_i unchanged.
    for (std::size_t j = i + 1; j-- > 0;) {
      VectorMap tail(q.data() + j, index(length_ - j));
      const ConstVectorMap essential(essential_[j].data(), index(essential_[j].size()));
      tail.applyHouseholderOnTheLeft(essential, tau_[j], &workspace);
    }
    out.push_back(std::move(q));
  }
  return out;
}
