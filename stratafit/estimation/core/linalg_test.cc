#include "stratafit/estimation/core/linalg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using Matrix = std::vector<double>;  // k x k by rows

Matrix product(const Matrix& a, const Matrix& b, int k) {
  Matrix c(static_cast<std::size_t>(k) * k, 0.0);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (int p = 0; p < k; ++p) c[i * k + j] += a[i * k + p] * b[p * k + j];
  return c;
}

TEST(Cholesky, FactorSolveInverseAndDeterminant) {
  struct Case {
    const char* what;
    int k;
    Matrix a;
    Matrix lower;  // the factor worked by hand
  };
  const Case cases[] = {
      {"1 x 1", 1, {9}, {3}},
      {"3 x 3", 3, {4, 2, -2, 2, 10, 2, -2, 2, 6}, {2, 0, 0, 1, 3, 0, -1, 1, 2}},
      // Only the lower triangle is read: the upper one here is nonsense.
      {"upper triangle ignored", 2, {4, 99, 2, 5}, {2, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<CholeskyFactor> factor = cholesky(c.a, c.k);
    ASSERT_TRUE(factor.has_value());
    ASSERT_EQ(factor->lower.size(), c.lower.size());
    for (std::size_t i = 0; i < c.lower.size(); ++i)
      EXPECT_NEAR(factor->lower[i], c.lower[i], 1e-14) << i;
    double log_det = 0;
    for (int r = 0; r < c.k; ++r) log_det += std::log(c.lower[r * c.k + r]);
    EXPECT_NEAR(half_log_determinant(*factor), log_det, 1e-14);

    // A symmetric A from its lower triangle, against the inverse and a solve.
    Matrix a = c.a;
    for (int i = 0; i < c.k; ++i)
      for (int j = i + 1; j < c.k; ++j) a[i * c.k + j] = a[j * c.k + i];
    const Matrix identity = product(a, inverse(*factor), c.k);
    for (int i = 0; i < c.k; ++i)
      for (int j = 0; j < c.k; ++j)
        EXPECT_NEAR(identity[i * c.k + j], i == j ? 1 : 0, 1e-14) << i << "," << j;
    std::vector<double> x(c.k);
    for (int i = 0; i < c.k; ++i) x[i] = i + 1.5;
    std::vector<double> y(c.k, 0.0);
    for (int i = 0; i < c.k; ++i)
      for (int j = 0; j < c.k; ++j) y[i] += a[i * c.k + j] * x[j];
    const std::vector<double> solved = solve(*factor, y);
    for (int i = 0; i < c.k; ++i) EXPECT_NEAR(solved[i], x[i], 1e-13) << i;
  }

  // An empty matrix has an empty factor, whose determinant is 1.
  const std::optional<CholeskyFactor> none = cholesky({}, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(half_log_determinant(*none), 0);
  EXPECT_TRUE(inverse(*none).empty());
}

TEST(Cholesky, RefusesWhatIsNotPositiveDefiniteOrNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int k;
    Matrix a;
  };
  const Case cases[] = {
      {"negative", 1, {-1}},
      {"zero", 2, {0, 0, 0, 0}},
      {"singular", 2, {1, 1, 1, 1}},
      {"indefinite", 2, {1, 2, 2, 1}},
      {"NaN pivot", 2, {4, 0, 0, nan}},
      {"NaN beside the diagonal", 2, {4, 0, nan, 4}},
      {"infinite", 2, {inf, 0, 0, 1}},
      {"too few values", 3, {1, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_FALSE(cholesky(c.a, c.k).has_value()) << c.what;
}

TEST(OrthonormalBasis, DistancesFromTheSpanAndTheBasisVectors) {
  OrthonormalBasis basis(4);
  EXPECT_DOUBLE_EQ(basis.distance(std::vector<double>{3, 0, 4, 0}), 5);
  // A vector adds its direction; one in the span adds nothing.
  EXPECT_NEAR(basis.add(std::vector<double>{1, 1, 0, 0}, 1e-8), std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(basis.add(std::vector<double>{2, 2, 0, 0}, 1e-8), 0, 1e-15);
  EXPECT_EQ(basis.size(), 1U);
  EXPECT_NEAR(basis.distance(std::vector<double>{1, -1, 0, 0}), std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(basis.distance(std::vector<double>{5, 5, 0, 0}), 0, 1e-14);
  // Only the part off the span counts: here (0, 0, 3, 0), against `least`.
  EXPECT_NEAR(basis.add(std::vector<double>{1, 1, 3, 0}, 3.5), 3, 1e-14);
  EXPECT_EQ(basis.size(), 1U);
  EXPECT_NEAR(basis.add(std::vector<double>{1, 1, 3, 0}, 2.5), 3, 1e-14);
  EXPECT_EQ(basis.size(), 2U);
  EXPECT_NEAR(basis.distance(std::vector<double>{7, 7, -2, 6}), 6, 1e-14);

  // The vectors are orthonormal and span what was added.
  const std::vector<std::vector<double>> q = basis.vectors();
  ASSERT_EQ(q.size(), 2U);
  for (std::size_t i = 0; i < q.size(); ++i) {
    ASSERT_EQ(q[i].size(), 4U);
    for (std::size_t j = 0; j < q.size(); ++j) {
      double dot = 0;
      for (std::size_t p = 0; p < 4; ++p) dot += q[i][p] * q[j][p];
      EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-15) << i << "," << j;
    }
    EXPECT_NEAR(q[i][3], 0, 1e-15);  // nothing along the fourth axis was added
  }

  // A full basis has room for nothing more.
  OrthonormalBasis line(1);
  EXPECT_DOUBLE_EQ(line.add(std::vector<double>{-2}, 1e-8), 2);
  EXPECT_EQ(line.add(std::vector<double>{1}, 1e-8), 0);
  EXPECT_EQ(line.size(), 1U);
  EXPECT_NEAR(std::fabs(line.vectors()[0][0]), 1, 1e-15);
}

// Long columns nearly dependent: the distance tells a column that lies in
// the span to rounding from one that keeps a share of 1E-6 of its length.
TEST(OrthonormalBasis, LongColumnsNearlyDependent) {
  const std::size_t n = 5000;
  std::vector<double> a(n), b(n), near(n), off(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = std::sin(0.37 * static_cast<double>(i)) + 2;
    b[i] = std::cos(0.11 * static_cast<double>(i));
    near[i] = 3 * a[i] - 0.5 * b[i];
    off[i] = near[i] + (i % 2 == 0 ? 1e-6 : -1e-6) * 3;
  }
  OrthonormalBasis basis(n);
  basis.add(a, 0);
  basis.add(b, 0);
  const double length = std::sqrt(static_cast<double>(n)) * 3;  // near the norm of `near`
  EXPECT_LT(basis.distance(near), 1e-12 * length);
  EXPECT_GT(basis.distance(off), 1e-7 * length);
}

}  // namespace
