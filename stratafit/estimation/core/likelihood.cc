#include "stratafit/estimation/core/likelihood.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "stratafit/estimation/core/lanes.h"
#include "stratafit/estimation/core/recursion.h"

namespace {

bool all_finite(const Evaluation& e, int n) {
  if (!std::isfinite(e.log_likelihood)) return false;
  for (int r = 0; r < n; ++r) {
    if (!std::isfinite(e.score[r])) return false;
  }
  for (int k = 0; k < n * (n + 1) / 2; ++k) {
    if (!std::isfinite(e.information[k])) return false;
  }
  return true;
}

// The exchanges of every stratum shape, listed once: walking Chase's order
// anew for every subset of every evaluation costs branches that the
// processor cannot predict. An exchange names rows within the stratum;
// position p is row t - p (the positions run in reverse order).
struct Exchange {
  std::uint8_t in;
  std::uint8_t out;
};

struct ExchangeTables {
  std::vector<Exchange> exchanges;
  // exchanges[begin[t][m] .. end[t][m]) lead from the first group (rows
  // 0..m-1) through every other subset of m out of t.
  std::array<std::array<int, kMaxSubjectsPerStratum + 1>, kMaxSubjectsPerStratum + 1> begin{};
  std::array<std::array<int, kMaxSubjectsPerStratum + 1>, kMaxSubjectsPerStratum + 1> end{};
};

ExchangeTables make_exchange_tables() {
  ExchangeTables tables;
  for (int t = 1; t <= kMaxSubjectsPerStratum; ++t) {
    for (int m = 1; m < t; ++m) {
      tables.begin[t][m] = static_cast<int>(tables.exchanges.size());
      SubsetState state;
      start_subsets(state, m, t);
      int x = 0;
      int y = 0;
      while (next_subset(state, x, y)) {
        tables.exchanges.push_back(
            {static_cast<std::uint8_t>(t - x), static_cast<std::uint8_t>(t - y)});
      }
      tables.end[t][m] = static_cast<int>(tables.exchanges.size());
    }
  }
  return tables;
}

const ExchangeTables& exchange_tables() {
  static const ExchangeTables tables = make_exchange_tables();
  return tables;
}

// The enumeration's vectors hold the terms of a model of up to 20 terms;
// a model of more is summed by the recursion in every stratum, whose work
// grows with the square of the terms rather than with the case sets.
constexpr int kEnumeratedTerms = 20;
constexpr int kEnumeratedPacked = kEnumeratedTerms * (kEnumeratedTerms + 1) / 2;

// One stratum's sums, kept until the strata before it have been added:
// the first group's weight and sums, and D, M1 and M2 (packed by rows).
struct StratumSums {
  double first_weight;
  double total_weight;
  std::array<double, kEnumeratedTerms> first_sums;
  std::array<double, kEnumeratedTerms> m1;
  std::array<double, kEnumeratedPacked> m2;
};

// Strata of one shape are enumerated side by side, one stratum to a lane
// of a vector: the exchanges are the same for all of them, so every
// operation is one vector instruction, and each lane does exactly the
// operations, in exactly the order, that one stratum alone would. The
// lanes differ only in their data, so the doubles do not depend on how
// many lanes a vector has (the vectors of lanes.h).

// A batch: up to lane_count strata of t subjects, m of them in the first
// group, their rows starting at rows[l] (n values per subject). Lanes past
// count repeat the last stratum and are not kept.
struct Batch {
  int t = 0;
  int m = 0;
  int count = 0;
  std::array<const double*, kMostLanes> rows{};
  std::array<StratumSums*, kMostLanes> out{};
};

// Subsets are taken a block at a time: each element of M1 and M2 is read
// once, takes the block's subsets one after another, and is stored once.
constexpr int kBlock = 4;

template <class V>
struct SubsetBlock {
  V s[kBlock][kEnumeratedTerms];
  V w[kBlock];
  int count = 0;
};

// M1_r += s_r w (when `with_m1`) and M2_rq += (s_r s_q) w over rows
// r0..r1-1 of M2, for the first `count` subsets of the block in turn, in
// that order of operations and with no fused multiply-add.
template <class V, int count>
[[gnu::always_inline]] inline void add_moments(const SubsetBlock<V>& block, int n, int r0, int r1,
                                               bool with_m1, V* m1, V* m2) {
  if (with_m1) {
    for (int r = 0; r < n; ++r) {
      V sum = m1[r];
      for (int k = 0; k < count; ++k) sum = sum + block.s[k][r] * block.w[k];
      m1[r] = sum;
    }
  }
  V* row = m2 + r0 * (r0 + 1) / 2;
  for (int r = r0; r < r1; ++r) {
    V sr[count];
    for (int k = 0; k < count; ++k) sr[k] = block.s[k][r];
    for (int q = 0; q <= r; ++q) {
      V sum = row[q];
      for (int k = 0; k < count; ++k) sum = sum + (sr[k] * block.s[k][q]) * block.w[k];
      row[q] = sum;
    }
    row += r + 1;
  }
}

template <class V>
[[gnu::always_inline]] inline void add_block(const SubsetBlock<V>& block, int n, int r0, int r1,
                                             bool with_m1, V* m1, V* m2) {
  static_assert(kBlock == 4);
  switch (block.count) {
    case 4:
      add_moments<V, 4>(block, n, r0, r1, with_m1, m1, m2);
      break;
    case 3:
      add_moments<V, 3>(block, n, r0, r1, with_m1, m1, m2);
      break;
    case 2:
      add_moments<V, 2>(block, n, r0, r1, with_m1, m1, m2);
      break;
    case 1:
      add_moments<V, 1>(block, n, r0, r1, with_m1, m1, m2);
      break;
    default:
      break;
  }
}

// The rows of M2 cut into kBlock slices of about equal size: slice j is
// rows bounds[j]..bounds[j + 1]-1.
std::array<int, kBlock + 1> row_slices(int n) {
  std::array<int, kBlock + 1> bounds{};
  const int total = n * (n + 1) / 2;
  int r = 0;
  for (int j = 1; j < kBlock; ++j) {
    while (r < n && r * (r + 1) / 2 * kBlock < j * total) ++r;
    bounds[j] = r;
  }
  bounds[kBlock] = n;
  return bounds;
}

// Sums the batch's strata into their StratumSums. False when a weight is
// beyond the range.
template <class V>
[[gnu::always_inline]] inline bool sum_batch(const Batch& batch, int n, const double* b) {
  constexpr int L = lane_count<V>;
  const int t = batch.t;
  const int m = batch.m;

  // The subjects' values with the strata across the lanes: x[j][r] holds
  // term r of subject j of every stratum of the batch.
  V x[kMaxSubjectsPerStratum][kEnumeratedTerms];
  for (int l = 0; l < L; ++l) {
    const double* rows = batch.rows[l < batch.count ? l : batch.count - 1];
    for (int j = 0; j < t; ++j) {
      for (int r = 0; r < n; ++r) x[j][r][l] = rows[j * n + r];
    }
  }

  const V zero = {};
  V m1[kEnumeratedTerms];
  V m2[kEnumeratedPacked];
  for (int r = 0; r < n; ++r) m1[r] = zero;
  for (int k = 0; k < n * (n + 1) / 2; ++k) m2[k] = zero;

  // w = exp(eta) lane by lane; exp overflows above ln(DBL_MAX), and the
  // test also catches a NaN.
  const auto weight = [](const V& eta, V& w) {
    bool in_range = true;
    for (int l = 0; l < L; ++l) {
      w[l] = std::exp(eta[l]);
      in_range = in_range && w[l] <= DBL_MAX;
    }
    return in_range;
  };

  SubsetBlock<V> blocks[2];
  SubsetBlock<V>* current = &blocks[0];
  SubsetBlock<V>* coming = &blocks[1];
  // The first subset is the first group: predictor outer, subject inner.
  V* s = current->s[0];
  V eta = zero;
  for (int r = 0; r < n; ++r) {
    s[r] = zero;
    for (int j = 0; j < m; ++j) {
      const V v = x[j][r];
      s[r] = s[r] + v;
      eta = eta + v * b[r];
    }
  }
  if (!weight(eta, current->w[0])) return false;
  V d_sum = zero + current->w[0];
  current->count = 1;
  for (int l = 0; l < batch.count; ++l) {
    batch.out[l]->first_weight = current->w[0][l];
    for (int r = 0; r < n; ++r) batch.out[l]->first_sums[r] = s[r][l];
  }

  // Adds the subset that follows `from` to a block, if any is left: the
  // exchange moves the sums and the linear predictor by the difference of
  // two subjects.
  const ExchangeTables& tables = exchange_tables();
  const Exchange* next = tables.exchanges.data() + tables.begin[t][m];
  const Exchange* const last = tables.exchanges.data() + tables.end[t][m];
  const auto step = [&](SubsetBlock<V>& block, const V*& from) {
    if (next == last) return true;
    const V* in = x[next->in];
    const V* out = x[next->out];
    ++next;
    V* to = block.s[block.count];
    for (int r = 0; r < n; ++r) {
      const V d = in[r] - out[r];
      to[r] = from[r] + d;
      eta = eta + b[r] * d;
    }
    if (!weight(eta, block.w[block.count])) return false;
    d_sum = d_sum + block.w[block.count];
    from = to;
    ++block.count;
    return true;
  };
  const V* from = s;
  while (current->count < kBlock && next != last) {
    if (!step(*current, from)) return false;
  }

  // The next block's subsets are formed a subset at a time between slices
  // of this block's moment updates: the linear predictor is one long chain
  // of dependent additions and each weight a call of exp, and the processor
  // works through them while the independent updates run beside them.
  const std::array<int, kBlock + 1> slices = row_slices(n);
  for (;;) {
    coming->count = 0;
    for (int j = 0; j < kBlock; ++j) {
      if (!step(*coming, from)) return false;
      add_block(*current, n, slices[j], slices[j + 1], j == 0, m1, m2);
    }
    if (coming->count == 0) break;
    std::swap(current, coming);
  }

  for (int l = 0; l < batch.count; ++l) {
    StratumSums& out = *batch.out[l];
    out.total_weight = d_sum[l];
    for (int r = 0; r < n; ++r) out.m1[r] = m1[r][l];
    for (int k = 0; k < n * (n + 1) / 2; ++k) out.m2[k] = m2[k][l];
  }
  return true;
}

using BatchSum = bool (*)(const Batch& batch, int n, const double* b);

bool sum_batch_2(const Batch& batch, int n, const double* b) {
  return sum_batch<Lanes2>(batch, n, b);
}

#ifdef STRATAFIT_VECTOR_PATHS
// Compiled for AVX2 or AVX-512F alone (no FMA), and called only when the
// processor reports them; the rest of the program keeps to the baseline
// instructions.
__attribute__((target("avx2"))) bool sum_batch_4(const Batch& batch, int n, const double* b) {
  return sum_batch<Lanes4>(batch, n, b);
}

__attribute__((target("avx512f"))) bool sum_batch_8(const Batch& batch, int n, const double* b) {
  return sum_batch<Lanes8>(batch, n, b);
}
#endif

// The batch functions a path uses, widest first; a batch takes the
// narrowest of them that holds its strata.
struct LaneWidths {
  std::array<BatchSum, 3> sum{};
  std::array<int, 3> lanes{};
  int widths = 0;
};

LaneWidths lane_widths(MomentPath path) {
  LaneWidths w;
  const auto add = [&w](BatchSum f, int lanes) {
    w.sum[w.widths] = f;
    w.lanes[w.widths] = lanes;
    ++w.widths;
  };
#ifdef STRATAFIT_VECTOR_PATHS
  const bool wide = path == MomentPath::fastest || path == MomentPath::avx512;
  if (wide && processor_has_avx512()) add(sum_batch_8, lane_count<Lanes8>);
  if (path != MomentPath::portable && processor_has_avx2()) add(sum_batch_4, lane_count<Lanes4>);
#else
  (void)path;
#endif
  add(sum_batch_2, lane_count<Lanes2>);
  return w;
}

// The narrowest of the widths whose vector holds `count` strata (the widest
// when none does).
int narrowest_holding(const LaneWidths& widths, int count) {
  int w = 0;
  while (w + 1 < widths.widths && widths.lanes[w + 1] >= count) ++w;
  return w;
}

// Strata are taken a window at a time: their sums are formed shape by
// shape, then added to L, U and I in stratum order.
constexpr int kWindow = 64;

struct Window {
  std::array<StratumSums, kWindow> sums;
  std::array<const double*, kWindow> rows;
  std::array<int, kWindow> t;
  std::array<int, kWindow> m;
  std::array<int, kWindow> index;  // the stratum's number in the view
  std::array<double, kWindow> weight;
  int count = 0;
};

// Sums the window's strata in batches: strata of one shape together, as
// many to a batch as the widest vector holds, the last batch of a shape in
// the narrowest vector that holds what is left.
bool sum_window(Window& window, int n, const double* b, const LaneWidths& widths) {
  std::array<bool, kWindow> done{};
  for (int i = 0; i < window.count; ++i) {
    if (done[i]) continue;
    // The strata of stratum i's shape, in order.
    std::array<int, kWindow> same;
    int found = 0;
    for (int k = i; k < window.count; ++k) {
      if (!done[k] && window.t[k] == window.t[i] && window.m[k] == window.m[i]) {
        same[found++] = k;
        done[k] = true;
      }
    }
    for (int taken = 0; taken < found;) {
      const int left = found - taken;
      const int w = narrowest_holding(widths, left);
      Batch batch;
      batch.t = window.t[i];
      batch.m = window.m[i];
      batch.count = std::min(left, widths.lanes[w]);
      for (int l = 0; l < batch.count; ++l) {
        const int k = same[taken + l];
        batch.rows[l] = window.rows[k];
        batch.out[l] = &window.sums[k];
      }
      if (!widths.sum[w](batch, n, b)) return false;
      taken += batch.count;
    }
  }
  return true;
}

// Adds a window's strata to L, U and I in stratum order, each term times
// the stratum's weight (exact when it is 1).
bool add_window(const Window& window, int n, Evaluation& result) {
  double& L = result.log_likelihood;
  double* U = result.score.data();
  double* info = result.information.data();
  for (int k = 0; k < window.count; ++k) {
    const StratumSums& z = window.sums[k];
    const double w = window.weight[k];
    // ln w(F)
    L = L + w * std::log(z.first_weight);
    for (int r = 0; r < n; ++r) U[r] = U[r] + w * z.first_sums[r];
    const double d_sum = z.total_weight;
    // Every weight underflowed, or their sum overflowed: ln D is undefined.
    if (!(d_sum > 0) || !(d_sum <= DBL_MAX)) return false;
    L = L - w * std::log(d_sum);
    const double dd = d_sum * d_sum;
    double* info_row = info;
    const double* m2_row = z.m2.data();
    for (int r = 0; r < n; ++r) {
      U[r] = U[r] - w * (z.m1[r] / d_sum);
      for (int q = 0; q <= r; ++q) {
        info_row[q] = info_row[q] + w * ((m2_row[q] * d_sum - z.m1[r] * z.m1[q]) / dd);
      }
      info_row += r + 1;
      m2_row += r + 1;
    }
  }
  return true;
}

// Adds a stratum summed by recursion to L, U and I, each term times the
// stratum's weight w:
//   L = (L + w b's_c(F)) - w ln D_c,  U_r = (U_r + w s_c(F)_r) - w gradient_r,
//   I = I + w hessian
void add_recursion_stratum(const StratumDenominator& d, double w, int n, Evaluation& result) {
  result.log_likelihood = result.log_likelihood + w * d.first_log_weight;
  result.log_likelihood = result.log_likelihood - w * d.log_denominator;
  for (int r = 0; r < n; ++r) {
    result.score[r] = result.score[r] + w * d.first_sums[r];
    result.score[r] = result.score[r] - w * d.gradient[r];
  }
  for (int k = 0; k < n * (n + 1) / 2; ++k) {
    result.information[k] = result.information[k] + w * d.hessian[k];
  }
}

// Strata summed by the recursion, a run of consecutive ones of one shape
// held until a batch is full: their terms are handed over in their order.
struct RecursionRun {
  RecursionBatch batch;
  std::array<StratumRange, kMostLanes> range;
  std::array<StratumDenominator, kMostLanes> denominators;
};

// Walks the strata that enter the likelihood (both groups non-empty and,
// when `skip_weightless`, a weight other than 0) in order. Strata of at
// most kMaxSubjectsPerStratum subjects are enumerated a window at a time
// and handed over as on_window(window); larger ones are summed by the
// recursion, consecutive strata of one shape side by side, and handed over
// as on_stratum(range, denominator). Every stratum is handed over after
// those before it. Either handler returns false to stop; false when a sum
// overflows, memory runs out or a handler stops.
template <class OnWindow, class OnStratum>
bool walk_strata(const StrataView& data, int n, const double* b, MomentPath path,
                 bool skip_weightless, OnWindow on_window, OnStratum on_stratum) {
  const LaneWidths widths = lane_widths(path);
  // The window lives on the stack (about 140 KB): no allocation that could
  // fail, and the same pages from one evaluation to the next.
  Window window;
  const auto take_window = [&] {
    const bool summed = sum_window(window, n, b, widths) && on_window(window);
    window.count = 0;
    return summed;
  };
  RecursionWork work;
  RecursionLaneWork lane_work;
  std::unique_ptr<RecursionRun> run;
  try {
    run = std::make_unique<RecursionRun>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  RecursionBatch& batch = run->batch;
  // A lone stratum goes through the recursion by itself; a batch takes the
  // narrowest vector that holds it.
  const auto take_run = [&] {
    const int count = batch.count;
    if (count == 0) return true;
    const StratumRange& lone = run->range[0];
    const RecursionStatus status =
        count == 1
            ? stratum_denominator(std::span(batch.rows[0], static_cast<std::size_t>(lone.size) * n),
                                  lone.size, lone.first, n, b, work, run->denominators[0])
            : stratum_denominators(batch, n, b, widths.lanes[narrowest_holding(widths, count)],
                                   lane_work);
    batch.count = 0;
    if (status != RecursionStatus::ok) return false;
    for (int l = 0; l < count; ++l) {
      if (!on_stratum(run->range[l], run->denominators[l])) return false;
    }
    return true;
  };
  for (const StratumRange s : stratum_ranges(data)) {
    if (s.first == 0 || s.second == 0) continue;
    const double w = stratum_weight(data, s.index);
    if (skip_weightless && w == 0) continue;
    const double* rows = data.x.data() + static_cast<std::ptrdiff_t>(s.offset) * n;
    if (s.size > kMaxSubjectsPerStratum || n > kEnumeratedTerms) {
      // The strata before it are handed over first.
      if (window.count > 0 && !take_window()) return false;
      if (batch.count > 0 && (batch.t != s.size || batch.m != s.first) && !take_run()) {
        return false;
      }
      const int k = batch.count++;
      batch.t = s.size;
      batch.m = s.first;
      batch.rows[k] = rows;
      batch.out[k] = &run->denominators[k];
      run->range[k] = s;
      if (batch.count == widths.lanes[0] && !take_run()) return false;
      continue;
    }
    if (batch.count > 0 && !take_run()) return false;
    const int k = window.count++;
    window.rows[k] = rows;
    window.t[k] = s.size;
    window.m[k] = s.first;
    window.index[k] = s.index;
    window.weight[k] = w;
    if (window.count == kWindow && !take_window()) return false;
  }
  return (window.count == 0 || take_window()) && take_run();
}

}  // namespace

bool moment_path_available(MomentPath path) {
  if (path == MomentPath::fastest || path == MomentPath::portable) return true;
#ifdef STRATAFIT_VECTOR_PATHS
  return path == MomentPath::avx512 ? processor_has_avx512() : processor_has_avx2();
#else
  return false;
#endif
}

EvaluationStatus evaluate_likelihood(const StrataView& data, int n, const double* b,
                                     Evaluation& result, MomentPath path) {
  result.log_likelihood = 0;
  result.score.fill(0);
  result.information.fill(0);
  return add_likelihood(data, n, b, result, path);
}

EvaluationStatus add_likelihood(const StrataView& data, int n, const double* b, Evaluation& result,
                                MomentPath path) {
  // A stratum of weight 0 counts for nothing, even where its weights
  // would overflow.
  const bool summed = walk_strata(
      data, n, b, path, true, [&](const Window& window) { return add_window(window, n, result); },
      [&](const StratumRange& s, const StratumDenominator& d) {
        add_recursion_stratum(d, stratum_weight(data, s.index), n, result);
        return true;
      });
  // A first-group weight that underflowed, or moments beyond the range,
  // would leave infinities or NaNs: none of them is a result.
  return summed && all_finite(result, n) ? EvaluationStatus::ok : EvaluationStatus::overflow;
}

EvaluationStatus stratum_scores(const StrataView& data, int n, const double* b,
                                std::span<double> scores, MomentPath path) {
  const auto row = [&](int i) {
    return scores.subspan(static_cast<std::size_t>(i) * n, static_cast<std::size_t>(n));
  };
  for (int i = 0; i < data.strata; ++i) std::ranges::fill(row(i), 0.0);
  const bool summed = walk_strata(
      data, n, b, path, false,
      [&](const Window& window) {
        for (int k = 0; k < window.count; ++k) {
          const StratumSums& z = window.sums[k];
          const double d_sum = z.total_weight;
          if (!(d_sum > 0) || !(d_sum <= DBL_MAX)) return false;
          const std::span<double> u = row(window.index[k]);
          for (int r = 0; r < n; ++r) u[r] = z.first_sums[r] - z.m1[r] / d_sum;
        }
        return true;
      },
      [&](const StratumRange& s, const StratumDenominator& d) {
        const std::span<double> u = row(s.index);
        for (int r = 0; r < n; ++r) u[r] = d.first_sums[r] - d.gradient[r];
        return true;
      });
  if (!summed) return EvaluationStatus::overflow;
  for (int i = 0; i < data.strata * n; ++i) {
    if (!std::isfinite(scores[static_cast<std::size_t>(i)])) return EvaluationStatus::overflow;
  }
  return EvaluationStatus::ok;
}
