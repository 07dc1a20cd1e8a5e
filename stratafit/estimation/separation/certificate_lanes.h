// The separation certificate's first pass (no tilt yet) over runs of
// 1:M strata, several strata side by side in the lanes of a vector as the
// likelihood sums them. Each lane does exactly the operations, in the same
// order, that the certificate's own pass does for its stratum, so every
// figure is that stratum's double; the caller adds them in stratum order.
// Only the common case runs here: each weight above the floor and every
// value finite. Where a stratum of the batch leaves it, the batch is
// declined and the certificate takes its strata one at a time.
#pragma once

#include <span>
#include <vector>

#include "stratafit/estimation/core/lanes.h"

struct FirstPassTerms {
  std::span<const double> x;  // the view's terms, nt to a subject
  int nt = 0;
  std::span<const double> b;      // the estimates, nt of them
  std::span<const int> kept;      // the terms of the combination
  std::span<const double> scale;  // of each kept term
  double floor = 0;               // weights below it (or 0) decline the batch
};

// Strata of t subjects each, the case first: one case and t - 1 controls.
struct FirstPassBatch {
  int t = 0;
  int count = 0;
  int first[kMostLanes] = {};  // each stratum's first subject
};

// Stratum l's part of the combination and of its rounding bound for kept
// term j, at [l * k + j]; differs[j] is set where term j takes two values
// within a stratum.
struct FirstPassSums {
  std::vector<double> sum;
  std::vector<double> bound;
  std::vector<char> differs;
};

// Room for a batch's values, kept from one batch to the next.
struct FirstPassWork {
  std::vector<unsigned char> bytes;
};

// How many strata a batch takes on this processor: 8, 4 or 2.
int first_pass_width();

// false when the batch is declined (a weight at or below the floor, a value
// not finite, or no memory); `sums` is then unspecified.
bool first_pass_lanes(const FirstPassTerms& terms, const FirstPassBatch& batch, FirstPassWork& work,
                      FirstPassSums& sums);
