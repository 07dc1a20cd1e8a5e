// The Newton-Raphson fit with a generalised inverse of the information
// matrix (Healy's Cholesky factorisation and inversion of a packed
// triangle), the steps it reports to an observer, and the score and
// likelihood-ratio statistics. Full Newton steps are taken; only when they
// end in an overflow or a failed factorisation does the fit run again from
// the same start with the step halved while the log likelihood falls.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/likelihood.h"

enum class FitStatus {
  converged,
  iteration_limit,
  not_positive,  // the information matrix is not positive semi-definite
  too_large,     // a stratum beyond the view's stratum_subjects, or too few subjects stored
  overflow,      // a weight overflows, or all weights of a stratum underflow
};

struct FitResult {
  FitStatus status = FitStatus::converged;
  // Terms whose estimates grew without bound while the log likelihood
  // stopped rising (a monotone likelihood); set only on a fit that failed.
  std::array<bool, kMaxTerms> unbounded{};
  std::array<double, kMaxTerms> coefficients{};
  std::array<double, kPackedSize> covariance{};
  double score_statistic = 0;
  double likelihood_ratio = 0;
};

// What stops the packed routines: an order outside 1 .. kMaxTerms, or a
// and the result holding fewer than n(n + 1)/2 values (bad_order); a
// matrix not positive semi-definite (not_positive).
enum class PackedFault { none, bad_order, not_positive };

// nullity: the zero pivots met, whose rows (and, inverted, columns) are 0.
struct PackedOutcome {
  PackedFault fault = PackedFault::none;
  int nullity = 0;
};

[[nodiscard]] PackedOutcome cholesky_packed(std::span<const double> a, int n, std::span<double> u);
[[nodiscard]] PackedOutcome invert_packed(std::span<const double> a, int n, std::span<double> c);

// How the fit steps: full Newton steps only (on an overflow or a failed
// factorisation the observer hears nothing, so that the caller can say
// what follows), halved steps only, or halved steps where full ones fail.
enum class StepRule { full, halved, full_then_halved };

// Terms constant within every stratum whose two groups are both non-empty:
// they leave the likelihood unchanged, and the fit holds their coefficients
// where they start, as for a zero pivot.
// The terms of every subject less their mean over its stratum, in place of
// data.x. Every subset of a stratum that the likelihood sums over has as
// many subjects as its first group, so each of its weights changes by the
// same factor exp(-b'm |F|), which cancels from the stratum's ratio: the
// conditional likelihood, its score and its information are the same. The
// weights, though, stay within range however far the predictors lie from
// zero (a calendar year, a value near 1E6), and the moments lose nothing to
// cancellation. Each mean is the sum in subject order divided by the count.
// The view reads x: the two are not copied apart.
struct CentredData {
  std::vector<double> x;
  StrataView view;
  CentredData() = default;
  CentredData(const CentredData&) = delete;
  CentredData& operator=(const CentredData&) = delete;
};
void centre_within_strata(const StrataView& data, int n, CentredData& centred);

// How many values a piece of evaluate_centred holds (unless one stratum
// alone holds more): a megabyte, so that a piece is still in the cache
// when the likelihood reads it back.
constexpr std::size_t kCentredPieceValues = std::size_t{1} << 17;

// The likelihood at each of the points `at` (results[k] at at[k]) on the
// terms centred within strata: the same doubles that evaluate_likelihood
// gives on centre_within_strata's view, without a copy of the whole data.
// The strata are centred a piece of consecutive strata at a time into one
// buffer, and each piece's sums are added onto those of the pieces before
// it. Overflow when any of the evaluations overflows.
[[nodiscard]] EvaluationStatus evaluate_centred(const StrataView& data, int n,
                                                std::span<const double* const> at,
                                                std::span<Evaluation> results,
                                                std::size_t piece_values = kCentredPieceValues);

std::array<bool, kMaxTerms> aliased_terms(const StrataView& data, int n);

// The rank of the model on the data: the terms less those aliased, either
// constant within the strata or a combination of other terms, as the zero
// pivots of the information at 0 count them (where every weight is the
// same, so no estimate far out can hide a term). The model tests take it
// as their degrees of freedom.
int model_rank(const StrataView& data, int n);

// One Newton step taken: its number (from 1), the convergence criterion
// (the largest relative change of a coefficient; at step 1 measured from
// 0), whether it met the tolerance, and the coefficients after it.
struct FitStep {
  int iteration = 0;
  double criterion = 0;
  bool converged = false;
  std::span<const double> coefficients;
};

// What the fit tells while it runs. It hears only the run whose result the
// fit returns: the steps of full Newton steps that end in an overflow or a
// failed factorisation are held back and dropped, and a run with halved
// steps begins again with on_start.
class FitObserver {
 public:
  virtual ~FitObserver() = default;
  virtual void on_start(double tolerance) = 0;
  virtual void on_step(const FitStep& step) = 0;
};

// The evaluations of a run of full steps, kept for a run of halved steps
// from the same start on the same data, such as follows it when the full
// steps diverge. Halved steps are full steps until the first that is
// halved, and an evaluation depends on its coefficients alone, so the
// halved run takes those evaluations as they stand. A fit given a memory
// with StepRule::full fills it; one with StepRule::halved reads it.
struct StepMemory {
  const double* data = nullptr;  // the terms the evaluations were made on
  std::size_t values = 0;
  int n = 0;
  // Each evaluation: its coefficients, the log likelihood, the score, the
  // information and its inverse (packed), the step, and how it ended.
  std::vector<double> kept;
  std::vector<FitStatus> ended;
};

// coefficients: the starting value of each term, replaced by the
// estimates. Fields of `result` the fit does not write keep their values.
// Without an observer the fit runs quietly.
void fit_model(const StrataView& data, std::span<double> coefficients, double tolerance,
               FitResult& result, StepRule rule = StepRule::full_then_halved,
               FitObserver* observer = nullptr, StepMemory* memory = nullptr);
