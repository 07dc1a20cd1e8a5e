// One stratum's denominator of the conditional likelihood by the recursion
// of Gail, Lubin and Rubinstein (1981) over its subjects, in O(t m n^2)
// for t subjects, m in the first group and n terms, where listing the
// subsets would cost C(t, m). The likelihood takes it for strata beyond the
// enumeration's size.
//
// The predictors are centred within the stratum: with c_r the stratum's
// mean of term r, subject j's weight is w_j = exp(sum_r b_r (x_jr - c_r)).
// A subset's weight is the product of its subjects' weights, and
//   B(k, j) = B(k, j-1) + w_j B(k-1, j-1),  B(0, j) = 1,  B(k, 0) = 0 (k > 0)
// is the sum over the k-subsets of subjects 1..j. The denominator is
// D = B(m, t); its first and second derivatives follow the same recursion.
// Shifting a term by a constant shifts c by the same constant, so the
// likelihood does not change. The weights are divided by the largest of
// them, and each level k is held as a double times a power of two, so the
// sums neither overflow nor underflow unless a stratum's own weight does:
// the only overflow is exp of the largest centred linear predictor.
//
// Order of operations (no fused multiply-add): c_r is the sum of x_jr over
// j in subject order, divided by t; eta_j = sum_r b_r (x_jr - c_r) with r
// ascending; subjects are taken in order, levels from the highest down,
// and each level's sums in the order of recursion_step in the source.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/lanes.h"

// One stratum's terms of the log likelihood, with s_c(A) the centred sums
// of a subset A (the sums of x_jr - c_r over its subjects) and F the first
// group (the stratum's first m subjects):
//   log_denominator = ln sum_A exp(b's_c(A))
//   gradient_r      = its derivative: the weighted mean of s_c(A)
//   hessian         = its second derivatives: the weighted covariance of
//                     s(A), packed as a lower triangle by rows
//   first_sums_r    = s_c(F),  first_log_weight = b's_c(F)
// The stratum adds first_log_weight - log_denominator to L, first_sums -
// gradient to U and hessian to the information.
struct StratumDenominator {
  std::array<double, kMaxTerms> centre{};
  double log_denominator = 0;
  std::array<double, kMaxTerms> gradient{};
  std::array<double, kMaxTerms*(kMaxTerms + 1) / 2> hessian{};
  std::array<double, kMaxTerms> first_sums{};
  double first_log_weight = 0;
};

enum class RecursionStatus {
  ok,
  overflow,   // a centred weight beyond the range, or a value not finite
  no_memory,  // the levels of the recursion could not be had
};

// The levels of the recursion, kept from one stratum to the next so that a
// run over many strata allocates once.
struct RecursionWork {
  std::vector<double> levels;
  std::vector<int> exponents;
};

// rows: the stratum's t subjects, n terms each (term r of subject j at
// rows[j * n + r]); 0 < m < t, 0 <= n <= kMaxTerms. Entries of `out` past
// the n terms (and past n(n+1)/2 of the Hessian) are left as they were.
[[nodiscard]] RecursionStatus stratum_denominator(std::span<const double> rows, int t, int m, int n,
                                                  const double* b, RecursionWork& work,
                                                  StratumDenominator& out);

// Up to kMostLanes strata of one shape (t subjects, m in the first group),
// summed side by side: rows[l] is stratum l's t * n values as above, and
// out[l] receives what stratum_denominator would give it, the same doubles
// bit for bit. Lanes past `count` are not kept.
struct RecursionBatch {
  int t = 0;
  int m = 0;
  int count = 0;
  std::array<const double*, kMostLanes> rows{};
  std::array<StratumDenominator*, kMostLanes> out{};
};

// The batch recursion's vectors, kept from one batch to the next. Their
// memory is aligned by hand: outside the functions compiled for the wider
// vectors, the compiler gives those vectors only 16 bytes' alignment.
struct RecursionLaneWork {
  std::vector<unsigned char> bytes;
  std::vector<int> exponents;
};

// `lanes` is 2, or 4 or 8 where the processor has AVX2 or AVX-512F
// (lanes.h); ok only when every stratum of the batch is.
[[nodiscard]] RecursionStatus stratum_denominators(const RecursionBatch& batch, int n,
                                                   const double* b, int lanes,
                                                   RecursionLaneWork& work);

// The same recursion carried to the third sums, for a penalised fit that
// needs the derivatives of the information: O(t m n^3) for t subjects.
// `out` as above; third[k] is the third central moment of s(A) over the
// subsets (the weighted mean of (s_r - mean_r)(s_q - mean_q)(s_u - mean_u))
// for r >= q >= u, packed at k = r(r+1)(r+2)/6 + q(q+1)/2 + u, which is
// the derivative of the information's (r, q) entry along b_u.
[[nodiscard]] RecursionStatus stratum_third_moments(std::span<const double> rows, int t, int m,
                                                    int n, const double* b, RecursionWork& work,
                                                    StratumDenominator& out,
                                                    std::vector<double>& third);
