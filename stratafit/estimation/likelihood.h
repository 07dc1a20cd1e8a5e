// The conditional likelihood of matched data by complete enumeration: for
// each stratum every subset of the first group's size is visited in
// minimal-change order (one subject leaves, one enters), so the subset's
// sums and linear predictor are updated in O(n).
#pragma once

#include <array>

constexpr int kMaxSubjectsPerStratum = 10;
constexpr int kPackedSize = 210;  // n(n+1)/2 for n = 20

// The strata as the likelihood reads them. Arrays are 0-based here:
// first[i] and second[i] are the group sizes of stratum i + 1, and term r
// of subject t (both 0-based) is x[t * n + r].
struct StrataView {
  int strata = 0;
  const int* first = nullptr;
  const int* second = nullptr;
  int subjects = 0;
  const double* x = nullptr;
};

struct Evaluation {
  double log_likelihood = 0;
  std::array<double, 20> score{};
  std::array<double, kPackedSize> information{};  // packed lower triangle by rows
};

enum class EvaluationStatus { ok, overflow };

// The enumeration state for m out of t positions (Chase's algorithm).
struct SubsetState {
  std::array<int, 12> p{};
};
void start_subsets(SubsetState& state, int m, int t);
// The next subset: x enters, y leaves (positions 1..t). False when done.
bool next_subset(SubsetState& state, int& x, int& y);

// Offsets are computed from the group sizes; the caller has checked them
// against the number of subjects.
EvaluationStatus evaluate_likelihood(const StrataView& data, int n, const double* b,
                                     Evaluation& result);
