/*
 * Turns daily event counts into weighted matched sets and measures how far the counts scatter
 * about their fitted means. arrange_event_sets fills the vectors of EventSets through an unguarded
 * helper and then points its StrataView at those vectors, so the record must stay in place and not
 * be refilled while the view is read. count_dispersion reads the StrataData directly. Both walk
 * the strata in order, each stratum's days contiguous from a running offset.
 */
#include "stratafit/estimation/core/event_sets.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// An empty weight vector makes every stratum count once; otherwise it must hold an entry for each
// stratum.
double stratum_weight_of(const StrataData& data, int s) {
  return data.weight.empty() ? 1.0 : data.weight[static_cast<std::size_t>(s)];
}

bool arrange_unguarded(const StrataData& data, EventSets& sets) {
  const int nt = data.terms;
  const auto row = [&](int t) {
    return std::span<const double>(data.values)
        .subspan(static_cast<std::size_t>(data.row_base) + static_cast<std::size_t>(t) * nt,
                 static_cast<std::size_t>(nt));
  };
  // Clearing first lets one record be filled again. Each set appends all its stratum's rows to x,
  // with data.terms values per row.
  sets.first.clear();
  sets.second.clear();
  sets.x.clear();
  sets.weights.clear();
  sets.stratum.clear();
  int offset = 0;
  for (int s = 0; s < data.strata; ++s) {
    const int days = data.control_count[static_cast<std::size_t>(s)];
    const double w = stratum_weight_of(data, s);
    for (int t = offset; t < offset + days; ++t) {
      const double y = data.events[static_cast<std::size_t>(t)];
      // Days without events and strata whose weight is not positive give no set; the negated tests
      // also drop a NaN.
      if (!(y > 0) || !(w > 0)) continue;
      sets.first.push_back(1);
      // The referents are the stratum's other days, so a stratum of 3 days gives sets of 1 case
      // and 2 referents.
      sets.second.push_back(days - 1);
      sets.weights.push_back(y * w);
      sets.stratum.push_back(s);
      // The case first, then the other days in their order.
      const std::span<const double> own = row(t);
      sets.x.insert(sets.x.end(), own.begin(), own.end());
      for (int u = offset; u < offset + days; ++u) {
        if (u == t) continue;
        const std::span<const double> other = row(u);
        sets.x.insert(sets.x.end(), other.begin(), other.end());
      }
    }
    offset += days;
  }
  return true;
}

}  // namespace

bool arrange_event_sets(const StrataData& data, EventSets& sets) {
  try {
    // On running out of memory the vectors may be partly filled, so the view is emptied and false
    // returned.
    arrange_unguarded(data, sets);
  } catch (const std::bad_alloc&) {
    sets.view = StrataView{};
    return false;
  }
  const auto count = static_cast<int>(sets.first.size());
  sets.view.strata = count;
  sets.view.first = sets.first;
  sets.view.second = sets.second;
  int subjects = 0;
  // Each set holds first + second rows, which is its stratum's days: the test's sets give 3 + 3 +
  // 2 + 2 = 10.
  for (int i = 0; i < count; ++i) subjects += sets.first[i] + sets.second[i];
  sets.view.subjects = subjects;
  sets.view.x = sets.x;
  sets.view.weights = sets.weights;
  sets.view.stratum_subjects = data.limits.stratum_subjects;
  return true;
}

Dispersion count_dispersion(const StrataData& data, std::span<const double> b, int rank) {
  Dispersion result;
  const int nt = data.terms;
  std::vector<double> eta;
  double days_with_events = 0;
  double strata_with_events = 0;
  int offset = 0;
  for (int s = 0; s < data.strata; ++s) {
    const int days = data.control_count[static_cast<std::size_t>(s)];
    const double w = stratum_weight_of(data, s);
    double events = 0;
    for (int t = offset; t < offset + days; ++t) events += data.events[static_cast<std::size_t>(t)];
    // A stratum with no events or a non-positive weight adds neither to the sum nor to the degrees
    // of freedom.
    if (events > 0 && w > 0) {
      // The linear predictors less their largest, so exp never overflows.
      eta.assign(static_cast<std::size_t>(days), 0.0);
      double top = -HUGE_VAL;
      for (int t = 0; t < days; ++t) {
        const std::size_t start =
            static_cast<std::size_t>(data.row_base) + static_cast<std::size_t>(offset + t) * nt;
        double e = 0;
        for (int r = 0; r < nt; ++r) e += data.values[start + static_cast<std::size_t>(r)] * b[r];
        eta[static_cast<std::size_t>(t)] = e;
        top = std::max(top, e);
      }
      double sum = 0;
      for (double& e : eta) {
        // The largest term becomes exp(0) = 1, so sum is at least 1 and the division below is
        // never by zero.
        e = std::exp(e - top);
        sum += e;
      }
      for (int t = 0; t < days; ++t) {
        // The stratum's events are split in proportion to each day's weight: two days with equal
        // predictors and 4 events give mu = 2 each.
        const double mu = events * eta[static_cast<std::size_t>(t)] / sum;
        const double y =
            data.events[static_cast<std::size_t>(offset) + static_cast<std::size_t>(t)];
        const double d = y - mu;
        // A fitted mean of 0 (an underflow) with no events adds nothing.
        if (mu > 0 || y > 0) result.pearson += w * d * d / mu;
      }
      days_with_events += w * days;
      strata_with_events += w;
    }
    offset += days;
  }
  // Days less strata less rank, each weighted: 5 days in 2 strata with rank 1 give 5 - 2 - 1 = 2.
  result.df = days_with_events - strata_with_events - rank;
  result.defined = result.df > 0 && std::isfinite(result.pearson);
  if (result.defined) result.phi = result.pearson / result.df;
  return result;
}
