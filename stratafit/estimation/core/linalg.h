// Dense linear algebra for the estimators whose printed figures do not
// hang on the last bits of their matrices: FIRTH's Newton steps, penalty
// and covariance, and the separation check's rank and span decisions. A
// Cholesky factor with its solves, inverse and determinant; an orthonormal
// basis grown one vector at a time by Householder reflections, with the
// distance of any vector from its span.
//
// Eigen does the arithmetic, in linalg.cc only: no Eigen type crosses this
// header, and Eigen is held to plain scalar code, so that every machine
// takes the same operations in the same order. The fit's own inversion of
// the information, whose digits are printed, is Healy's, in fit/.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// L with L L' = A, for a symmetric positive definite k x k matrix A.
struct CholeskyFactor {
  int k = 0;
  std::vector<double> lower;  // k x k by rows, 0 above the diagonal
};

// a: k x k by rows, of which the lower triangle is read. None when a pivot
// is not positive or not finite.
std::optional<CholeskyFactor> cholesky(std::span<const double> a, int k);

// x with A x = y.
std::vector<double> solve(const CholeskyFactor& factor, std::span<const double> y);

// A's inverse, k x k by rows.
std::vector<double> inverse(const CholeskyFactor& factor);

// Half the log of A's determinant: the sum of the logs of L's diagonal.
double half_log_determinant(const CholeskyFactor& factor);

// An orthonormal basis of vectors of one length, grown one vector at a
// time: each vector offered adds the direction of its part off the span so
// far, when that part is long enough. The reflections are kept, not the
// basis vectors, so a basis of long columns takes no more memory than the
// columns it came from.
class OrthonormalBasis {
 public:
  explicit OrthonormalBasis(std::size_t length) : length_(length) {}

  // The length of v's part off the span.
  [[nodiscard]] double distance(std::span<const double> v) const;
  // Adds the direction of v's part off the span when that part is longer
  // than `least`; returns the part's length either way.
  double add(std::span<const double> v, double least);
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::size_t length() const;
  // The basis vectors, in the order they were added.
  [[nodiscard]] std::vector<std::vector<double>> vectors() const;

 private:
  // v with every reflection applied, in work_: its first size() entries
  // are its coordinates in the basis, the rest its part off the span.
  [[nodiscard]] std::span<double> reduced(std::span<const double> v) const;
  std::size_t length_ = 0;
  // Reflection j acts on entries j .. length - 1: tau, and its vector's
  // entries after the first (which is 1).
  std::vector<double> tau_;
  std::vector<std::vector<double>> essential_;
  // Room for reduced(): the separation check adds a row of every pair,
  // and an allocation each would cost more than the reflections.
  mutable std::vector<double> work_;
};
