// The conditional likelihood of matched data by complete enumeration: for
// each stratum every subset of the first group's size is visited in
// minimal-change order (one subject leaves, one enters), so the subset's
// sums and linear predictor are updated in O(n). A stratum of more than
// kMaxSubjectsPerStratum subjects is summed by the recursion over its
// subjects instead (recursion.h), in its place in stratum order, and so
// is every stratum of a model of more than 20 terms, whose enumeration
// vectors would outgrow the stack.
//
// For a stratum i with first group F_i, the sums run over every subset A of
// the stratum of F_i's size, with s_r(A) the sum of term r over A and
// w(A) = exp(b's(A)):
//   D_i = sum_A w(A),  M1_r = sum_A w(A) s_r(A),  M2_rq = sum_A w(A) s_r(A) s_q(A)
// and over the strata
//   L    = sum_i [ln w(F_i) - ln D_i]
//   U_r  = sum_i [s_r(F_i) - M1_r / D_i]
//   I_rq = sum_i (M2_rq D_i - M1_r M1_q) / (D_i D_i)
// Every sum is taken in one fixed order, so the doubles are the same on
// every machine and on every path: strata are summed side by side in the
// lanes of a vector, each lane doing exactly what one stratum alone would,
// and added to L, U and I in stratum order.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "stratafit/data/limits.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/case_sets.h"

// The information matrix as a packed lower triangle: n(n+1)/2 elements.
constexpr int kPackedSize = kMaxTerms * (kMaxTerms + 1) / 2;

// The strata as the likelihood reads them: first[i] and second[i] are the
// group sizes of stratum i (of `strata`, counted from 0), and term r of
// subject t is x[t * n + r]. The subjects of each stratum follow those of
// the one before it, the first group first.
struct StrataView {
  int strata = 0;
  std::span<const int> first;
  std::span<const int> second;
  int subjects = 0;
  std::span<const double> x;
  // The most subjects a stratum that enters the likelihood may have: those
  // beyond kMaxSubjectsPerStratum are summed by the recursion, which the
  // banner's limits keep out.
  int stratum_subjects = kBannerLimits.stratum_subjects;
  // A weight for each stratum (a frequency: the stratum counts as that many
  // copies of itself), or none, when every stratum counts once. Stratum i's
  // terms of the log likelihood, the score and the information are each
  // multiplied by weights[i] before they are added; a weight of 1 leaves
  // every double as it is without weights.
  std::span<const double> weights{};
};

// The weight of stratum i of a view: 1 when the view has none.
inline double stratum_weight(const StrataView& view, int i) {
  return view.weights.empty() ? 1.0 : view.weights[static_cast<std::size_t>(i)];
}

// One stratum of a view: its index, its group sizes and where its
// subjects begin; they are offset .. offset + size - 1.
struct StratumRange {
  int index = 0;
  int first = 0;
  int second = 0;
  int size = 0;
  int offset = 0;
};

// The strata of a view in order, each with the subjects before it counted:
//   for (const StratumRange s : stratum_ranges(view)) ...
class StratumRanges {
 public:
  class Iterator {
   public:
    Iterator(const StrataView& view, int index) : view_(&view) { load(index, 0); }
    StratumRange operator*() const { return range_; }
    Iterator& operator++() {
      load(range_.index + 1, range_.offset + range_.size);
      return *this;
    }
    bool operator==(const Iterator& other) const { return range_.index == other.range_.index; }

   private:
    void load(int index, int offset) {
      range_ = StratumRange{index, 0, 0, 0, offset};
      if (index >= view_->strata) return;
      const auto i = static_cast<std::size_t>(index);
      range_.first = view_->first[i];
      range_.second = view_->second[i];
      range_.size = range_.first + range_.second;
    }
    const StrataView* view_;
    StratumRange range_;
  };

  explicit StratumRanges(const StrataView& view) : view_(view) {}
  Iterator begin() const { return Iterator(view_, 0); }
  Iterator end() const { return Iterator(view_, view_.strata > 0 ? view_.strata : 0); }

 private:
  const StrataView& view_;
};

inline StratumRanges stratum_ranges(const StrataView& view) { return StratumRanges(view); }

struct Evaluation {
  double log_likelihood = 0;
  std::array<double, kMaxTerms> score{};
  std::array<double, kPackedSize> information{};  // packed lower triangle by rows
};

enum class EvaluationStatus { ok, overflow };

// How many strata are summed side by side: eight, one to each lane of a
// vector, where the processor has AVX-512F, four where it has AVX2, else
// two (the baseline's vectors). Every path gives the same doubles bit for
// bit; `fastest` picks at run time.
enum class MomentPath { fastest, portable, avx2, avx512 };
// Whether this processor can run the path (portable and fastest always can).
bool moment_path_available(MomentPath path);

// Offsets are computed from the group sizes; the caller has checked them
// against the number of subjects. A path the processor lacks falls back to
// the widest one below it that it has.
[[nodiscard]] EvaluationStatus evaluate_likelihood(const StrataView& data, int n, const double* b,
                                                   Evaluation& result,
                                                   MomentPath path = MomentPath::fastest);

// The same sums added onto `result` as it stands, in stratum order: a
// view's strata taken in consecutive pieces, each added onto the sums of
// the pieces before it, give the same doubles as the whole view at once.
// The pieces may then be built one at a time (centred, say) without a
// copy of the whole data.
[[nodiscard]] EvaluationStatus add_likelihood(const StrataView& data, int n, const double* b,
                                              Evaluation& result,
                                              MomentPath path = MomentPath::fastest);

// Each stratum's own score at b: row i of `scores` (n values, at
// scores[i * n]) is s(F_i) - M1 / D_i, the first group's sums less their
// expectation over the subsets, from the same moments the likelihood sums
// (enumeration up to kMaxSubjectsPerStratum subjects, recursion beyond).
// The stratum's weight is not applied: the score of the weighted
// likelihood is the sum over i of weights[i] times row i. A stratum with an
// empty group has a row of zeros. `scores` holds data.strata * n values at
// least; overflow as for evaluate_likelihood.
[[nodiscard]] EvaluationStatus stratum_scores(const StrataView& data, int n, const double* b,
                                              std::span<double> scores,
                                              MomentPath path = MomentPath::fastest);
