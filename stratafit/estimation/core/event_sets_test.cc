/*
 * Checks the event sets for one small data set, seven days in three strata with one term. The
 * checks are the sets' layout, a likelihood that matches a conditional Poisson log likelihood
 * written out by hand, with and without stratum weights, and a dispersion that matches a sum done
 * by hand.
 */
#include "stratafit/estimation/core/event_sets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Two strata of daily counts with one term: days (y, x).
StrataData daily_counts() {
  // The strata hold 3, 2 and 2 days; the middle one's counts are both 0, so only the first and
  // last give sets.
  StrataData data;
  data.counts = true;
  data.strata = 3;
  data.terms = 1;
  data.row_base = 0;
  data.control_count = {3, 2, 2};
  data.case_count = {0, 0, 0};
  data.events = {2, 0, 1, 0, 0, 4, 1};
  data.values = {0.5, -1.0, 2.0, 0.3, 0.7, 1.5, -0.5};
  data.subjects = 7;
  data.total_events = 8;
  return data;
}

// The conditional Poisson log likelihood, written out.
double poisson_log_likelihood(const StrataData& d, double b) {
  // Each stratum adds sum_t y_t (x_t b - log sum_u exp(x_u b)); days with y_t = 0 add nothing.
  double l = 0;
  int offset = 0;
  for (int s = 0; s < d.strata; ++s) {
    const int days = d.control_count[static_cast<std::size_t>(s)];
    double sum = 0;
    for (int u = offset; u < offset + days; ++u) sum += std::exp(d.values[u] * b);
    for (int t = offset; t < offset + days; ++t) {
      l += d.events[t] * (d.values[t] * b - std::log(sum));
    }
    offset += days;
  }
  return l;
}

TEST(EventSets, OneSetADayWithEventsTheCaseFirst) {
  const StrataData data = daily_counts();
  EventSets sets;
  ASSERT_TRUE(arrange_event_sets(data, sets));
  // Stratum 2 has no events and gives no set.
  EXPECT_EQ(sets.first, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(sets.second, (std::vector<int>{2, 2, 1, 1}));
  EXPECT_EQ(sets.weights, (std::vector<double>{2, 1, 4, 1}));
  EXPECT_EQ(sets.stratum, (std::vector<int>{0, 0, 2, 2}));
  // Per set the case row comes first, then the others in order: day 2 of the first stratum gives
  // 2.0, 0.5, -1.0.
  EXPECT_EQ(sets.x, (std::vector<double>{0.5, -1.0, 2.0, 2.0, 0.5, -1.0, 1.5, -0.5, -0.5, 1.5}));
  EXPECT_EQ(sets.view.subjects, 10);
}

TEST(EventSets, TheWeightedSetsGiveTheConditionalPoissonLikelihood) {
  StrataData data = daily_counts();
  for (const bool weighted : {false, true}) {
    // A weight of 3 on the last stratum counts its days three times.
    if (weighted) data.weight = {1, 1, 3};
    EventSets sets;
    ASSERT_TRUE(arrange_event_sets(data, sets));
    for (const double b : {0.0, 0.4, -1.3}) {
      Evaluation e;
      ASSERT_EQ(evaluate_likelihood(sets.view, 1, &b, e), EvaluationStatus::ok);
      double want = poisson_log_likelihood(data, b);
      if (weighted) {
        StrataData last = daily_counts();
        last.strata = 1;
        last.control_count = {2};
        last.events = {4, 1};
        last.values = {1.5, -0.5};
        // want already holds the last stratum once, so a weight of 3 adds it twice more.
        want += 2 * poisson_log_likelihood(last, b);
      }
      EXPECT_NEAR(e.log_likelihood, want, 1e-12) << b;
    }
  }
}

TEST(EventSets, DispersionOfTheCountsAboutTheirFittedMeans) {
  const StrataData data = daily_counts();
  const double b = 0.4;
  // Strata 0 and 2 have events: N = 5 days, S = 2, p = 1.
  double pearson = 0;
  // Each entry is {first day, days, events}: the first stratum has 2 + 1 = 3 events and the last 4
  // + 1 = 5.
  const std::vector<std::array<int, 3>> with_events = {{0, 3, 3}, {5, 2, 5}};
  for (const auto& [from, days, events] : with_events) {
    double sum = 0;
    for (int t = from; t < from + days; ++t) sum += std::exp(data.values[t] * b);
    for (int t = from; t < from + days; ++t) {
      const double mu = events * std::exp(data.values[t] * b) / sum;
      pearson += (data.events[t] - mu) * (data.events[t] - mu) / mu;
    }
  }
  // data.terms is 1, so only b[0] is read; the extra zeros in the last check raise only the rank.
  const Dispersion d = count_dispersion(data, std::vector<double>{b}, 1);
  ASSERT_TRUE(d.defined);
  EXPECT_NEAR(d.pearson, pearson, 1e-12);
  EXPECT_EQ(d.df, 2);
  EXPECT_NEAR(d.phi, pearson / 2, 1e-12);
  // With as many terms as days beyond the strata there is no dispersion.
  EXPECT_FALSE(count_dispersion(data, std::vector<double>{b, 0, 0}, 3).defined);
}

}  // namespace
