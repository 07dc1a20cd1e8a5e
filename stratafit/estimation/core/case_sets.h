// The case sets of one stratum: the subsets of its subjects of as many as
// its first group (or as its cases), over which every conditional figure
// sums. This module owns the ways they are visited:
//   - one at a time in minimal-change order (Chase's algorithm), so that a
//     set's sums change by one subject in and one out: the likelihood's
//     enumeration of strata of up to kMaxSubjectsPerStratum subjects;
//   - pooled by their sums, equal sums counted once: FIRTH's enumeration,
//     which needs the sums themselves for its third moments;
//   - through the recursion over subjects, which never lists them: the
//     chance that each subject is in the set drawn, from which the
//     separation certificate weighs the case-control pairs.
// The likelihood's own moments by the recursion, for strata of any size,
// are in recursion.h beside it. EXACT counts the distribution of the sums
// rather than weighing the sets, and keeps that recursion in its room.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

// The largest stratum whose case sets are listed one by one; larger strata
// are summed by the recursion.
constexpr int kMaxSubjectsPerStratum = 10;
// The walk's state: a position for each subject and one at each end.
constexpr int kSubsetStateSize = kMaxSubjectsPerStratum + 2;

// The walk over the m-subsets of t positions (t <= kMaxSubjectsPerStratum).
// It starts at positions t-m+1..t.
struct SubsetState {
  std::array<int, kSubsetStateSize> p{};
};
void start_subsets(SubsetState& state, int m, int t);
// The next subset: x enters, y leaves (positions 1..t). False when done.
bool next_subset(SubsetState& state, int& x, int& y);

// C(t, m), the number of case sets, as a double: the product
// (t / 1)((t-1) / 2)... taken in that order.
double case_set_count(int t, int m);

// The case sets of a stratum pooled by their sums. `rows` holds the
// stratum's t subjects (t <= kMaxSubjectsPerStratum), `columns` values
// each; the sums are of the columns named in `kept`. Each value is taken
// less the stratum's first subject's: every case set has as many subjects,
// so the differences of the sums are unchanged, and a term stored as
// X + 1E9 keeps its digits. Each set's sums are then taken less those of
// the cases (subjects case_begin .. case_begin + cases - 1), so the cases'
// own set sums to exactly 0. Sets with equal sums are held once with their
// count, in increasing order of their sums.
struct PooledCaseSets {
  int sets = 0;
  std::vector<double> sums;    // sets x kept.size()
  std::vector<double> counts;  // how many case sets have those sums
};
[[nodiscard]] PooledCaseSets pool_case_sets(std::span<const double> rows, int t, int columns,
                                            std::span<const int> kept, int case_begin, int cases);

// The chance that each subject of a stratum is among the m drawn, when
// every m-subset is drawn with probability proportional to the product of
// its subjects' weights (each in (0, 1], the largest 1). Empty when the
// sums leave the range of a double or need more than `max_cells` cells.
[[nodiscard]] std::vector<double> inclusion_probabilities(std::span<const double> weights, int m,
                                                          std::size_t max_cells = 1 << 22);
