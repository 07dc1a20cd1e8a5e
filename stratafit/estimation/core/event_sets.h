// COUNTS: daily counts of events turned into the matched sets the
// conditional likelihood reads. Each day t with y_t > 0 becomes one set of
// one case (day t) and, as its referents, the other days of its stratum,
// carrying the weight y_t (times its stratum's weight). The conditional
// logistic likelihood of these sets is the conditional Poisson
// (multinomial) likelihood of the counts,
//   l(b) = sum_s sum_t y_t [x_t'b - log sum_{u in s} exp(x_u'b)],
// so a year of 100,000 events fits as 365 sets, not as 100,000. The
// dispersion of the counts about their fitted means comes from here too.
#pragma once

#include <span>
#include <vector>

#include "stratafit/data/strata.h"
#include "stratafit/estimation/core/likelihood.h"

struct EventSets {
  EventSets() = default;
  EventSets(const EventSets&) = delete;
  EventSets& operator=(const EventSets&) = delete;

  std::vector<int> first;
  std::vector<int> second;
  std::vector<double> x;
  std::vector<double> weights;  // y_t times the stratum's weight
  std::vector<int> stratum;     // the stratum of the data set each set comes from
  StrataView view;
};

// False when the memory for the sets cannot be had.
[[nodiscard]] bool arrange_event_sets(const StrataData& data, EventSets& sets);

// Pearson's dispersion of the counts about their fitted means
//   mu_t = n_s exp(x_t'b) / sum_{u in s} exp(x_u'b)   (n_s the stratum's events)
// phi = sum w_s (y_t - mu_t)^2 / mu_t / (N - S - p), over the strata with
// events: N their days and S their number, each counted w_s times, and p
// the model's rank. Strata without events add nothing.
struct Dispersion {
  double pearson = 0;
  double df = 0;
  double phi = 0;
  bool defined = false;  // df > 0 and the sum finite
};
[[nodiscard]] Dispersion count_dispersion(const StrataData& data, std::span<const double> b,
                                          int rank);
