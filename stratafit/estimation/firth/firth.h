// Firth's penalized conditional likelihood for matched sets:
//   l*(b) = l(b) + 1/2 log det I(b)
// on the exact conditional likelihood, its maximum, the penalized
// likelihood-ratio tests and the profile penalized likelihood limits.
//
// The likelihood is evaluated by a pass over every case set of each
// stratum of at most kMaxSubjectsPerStratum subjects, kept as the sums
// s(A) - s(cases) with their counts: from the weights
// w(A) = exp(b'(s(A) - s(cases))) it takes the log likelihood, the score,
// the information (the covariance of the sums) and the third central
// moments of the sums, which are the derivatives of the information. A
// larger stratum gives the same moments by the recursion over its subjects
// carried to the third order (recursion.h), so its size is not limited by
// the count of its case sets. The modified score is
//   U*_k = U_k + 1/2 tr(I^-1 dI/db_k).
// Central moments are summed about each stratum's mean, weights are
// renormalised to the largest, and every sum is taken in one fixed order.
//
// The penalized likelihood need not be concave and can have two maxima, so
// the fit and each profile start from several points and keep the highest.
// Steps are Newton steps on l* (Fisher-scoring steps, I^-1 U*, where its
// curvature is not negative definite), capped in length and halved while
// l* falls; a fit ends when the step and the penalized score are both
// small, as the score alone carries rounding noise.
#pragma once

#include <array>
#include <vector>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/likelihood.h"

enum class FirthStatus {
  ok,
  too_large,       // a stratum of more subjects than allowed
  too_many_sets,   // the case sets outgrow the memory budget
  no_convergence,  // the penalized fit did not converge
};

// The case sets of each stratum, prepared once: listed, or for a stratum
// beyond kMaxSubjectsPerStratum subjects, its subjects for the recursion.
struct FirthStratum {
  int sets = 0;
  std::vector<double> sums;    // sets x K: s(A) - s(cases), kept terms only
  std::vector<double> counts;  // case sets with those sums
  int subjects = 0;            // summed by recursion when not 0
  int cases = 0;
  std::vector<double> rows;  // subjects x K, kept terms only, the cases first
};

struct FirthData {
  int terms = 0;              // NT
  std::vector<int> kept;      // the K terms estimated (0-based); the others stay at 0
  std::vector<double> scale;  // K: the largest size of each term's case-set sums (1 if none)
  std::vector<FirthStratum> strata;
};

struct FirthPrepared {
  FirthStatus status = FirthStatus::ok;
  FirthData data;
};

// left_out: terms held at 0 (aliased, or combinations of earlier terms).
// cases_second: each stratum holds its controls first. A stratum of more
// than max_subjects is refused as too large. The caller has checked the
// group sizes against the number of subjects.
FirthPrepared prepare_firth(const StrataView& view, int nt, bool cases_second,
                            const std::array<bool, kMaxTerms>& left_out,
                            int max_subjects = kMaxSubjectsPerStratum);

// The penalized quantities at one point b (K values).
struct PenalizedValue {
  bool finite = false;  // false: a weight overflowed or I is not positive definite
  double log_likelihood = 0;
  double penalized = 0;             // l*
  std::vector<double> score;        // U*, K
  std::vector<double> information;  // I, K x K
};
PenalizedValue evaluate_penalized(const FirthData& data, const std::vector<double>& b);

struct FirthRow {
  bool estimated = false;  // false: a term left out, printed with dots
  double estimate = 0;
  double se = 0;          // from I(estimate)^-1
  double lr = 0;          // 2 [l*(estimate) - max of l* with the term at 0]
  bool lr_found = false;  // false: the constrained fit did not converge
  double lower = 0;       // -infinity when l* never falls far enough
  double upper = 0;       // +infinity likewise
};

struct FirthResult {
  FirthStatus status = FirthStatus::ok;
  std::vector<FirthRow> rows;  // NT
  double penalized_at_estimate = 0;
  double penalized_at_zero = 0;
  double global_lr = 0;  // 2 [l*(estimate) - l*(0)]
  int df = 0;            // K
};

// critical: the chi-square (1 df) value that the profile limits reach,
// the square of the normal quantile of the level. direction: a direction
// worth starting from (the separating one, NT values; empty for none).
// estimate: the ordinary conditional estimates, a start too (NT values;
// empty for none): where a term has a subject far out, the penalty can
// make a second maximum near 0 well below the one near them.
FirthResult fit_firth(const FirthData& data, double critical, const std::vector<double>& direction,
                      const std::vector<double>& estimate = {});
