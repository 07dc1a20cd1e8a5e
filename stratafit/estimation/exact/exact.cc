#include "stratafit/estimation/exact/exact.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

namespace {

// v is whole at scale s when it is exactly the decimal r / s, or when it
// is a single-precision value that r / s rounds to (3.3 is stored as
// 3.29999995) and single precision tells the decimals 1/s apart there
// (|r| below 2^23). A value in units of 1E-7 is thus not whole at any
// scale, nor is 1000000.4 read in single precision (1000000.375), where
// tenths can no longer be told apart. Values beyond 1E12 would make ranges
// no budget can hold.
std::optional<std::int64_t> whole(double v, int s) {
  const double r = std::nearbyint(v * s);
  if (!(std::fabs(r) <= 1e12)) return std::nullopt;
  const double decimal = r / s;
  const bool exact = decimal == v;
  const bool single = static_cast<double>(static_cast<float>(v)) == v && std::fabs(r) < 0x1p23 &&
                      static_cast<float>(decimal) == static_cast<float>(v);
  if (!exact && !single) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

// Sums align the lighter weight to the heavier exponent; a weight 2^-1074
// below another adds nothing to it.
Weight normalised(double m, int e) {
  int x = 0;
  const double f = std::frexp(m, &x);
  return {f, e + x};
}

// One: the weight of the empty case set, and the count of a state moved
// whole into a larger table.
const Weight kOne = normalised(1.0, 0);

// to += from * count.
void accumulate(Weight& to, const Weight& from, const Weight& count) {
  if (!(from.m > 0)) return;
  const Weight w = normalised(from.m * count.m, from.e + count.e);
  if (!(to.m > 0)) {
    to = w;
  } else if (w.e > to.e) {
    to = normalised(w.m + std::ldexp(to.m, to.e - w.e), w.e);
  } else {
    to = normalised(to.m + std::ldexp(w.m, w.e - to.e), to.e);
  }
}

double log_of(const Weight& w) { return std::log(w.m) + w.e * std::numbers::ln2; }

// Work within one stratum can run long (millions of states times its case
// sets): every 2^16 steps of it the stratum under way is reported too, so
// that progress shows whenever the work runs long, refusals included.
struct Heartbeat {
  const std::function<void(int)>& progress;
  std::int64_t steps = 0;
  void beat(std::int64_t work, int stratum) {
    steps += work;
    if (steps < (std::int64_t{1} << 16)) return;
    steps = 0;
    if (progress) progress(stratum);
  }
};

// Open addressing with linear probing; keys are the mixed-radix numbers of
// the state vectors, the empty slot is all ones.
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

struct StateTable {
  std::vector<std::uint64_t> keys;
  std::vector<Weight> weights;
  int bits = 0;
  std::size_t used = 0;
  std::int64_t probes = 0;  // slots walked past, for the heartbeat

  // The old arrays are given back first: a table reused smaller must not
  // keep its old memory, nor hold it while the new arrays are made.
  void reset(int b) {
    bits = b;
    std::vector<std::uint64_t>().swap(keys);
    std::vector<Weight>().swap(weights);
    keys.assign(std::size_t{1} << b, kEmpty);
    weights.assign(std::size_t{1} << b, Weight{});
    used = 0;
  }
  std::size_t slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
  }
  void add_unchecked(std::uint64_t key, const Weight& w, const Weight& count) {
    const std::size_t mask = keys.size() - 1;
    std::size_t i = slot(key);
    while (keys[i] != kEmpty && keys[i] != key) {
      i = (i + 1) & mask;
      ++probes;
    }
    if (keys[i] == kEmpty) {
      keys[i] = key;
      ++used;
    }
    accumulate(weights[i], w, count);
  }
  // False when the table would need more than max_bits.
  bool add(std::uint64_t key, const Weight& w, const Weight& count, int max_bits) {
    if ((used + 1) * 4 > keys.size() * 3) {
      if (bits + 1 > max_bits) return false;
      StateTable bigger;
      bigger.reset(bits + 1);
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] != kEmpty) bigger.add_unchecked(keys[i], weights[i], kOne);
      *this = std::move(bigger);
    }
    add_unchecked(key, w, count);
    return true;
  }
};

// The bytes the prepared data hold, which share the budget with the
// states.
std::int64_t data_bytes(const ExactData& data) {
  std::int64_t bytes = static_cast<std::int64_t>(sizeof(ExactData));
  for (const ExactStratum& st : data.strata) {
    bytes += static_cast<std::int64_t>(sizeof(ExactStratum)) +
             static_cast<std::int64_t>(st.sums.size() + st.counts.size() + st.low.size() +
                                       st.range.size() + st.observed.size()) *
                 8 +
             static_cast<std::int64_t>(st.counts.size()) * 4;
  }
  return bytes;
}

// The tables hold 24 bytes a slot (key and weight). At their peak three
// live at once: the strata so far (2^b slots), the next while it grows
// (2^(b-1)) and the table it grows into (2^b), 2.5 x 24 bytes x 2^b in
// all, within what the data and the key space leave of the budget.
int max_table_bits(std::int64_t other_bytes) {
  const std::int64_t left = kExactMemoryBudget - other_bytes;
  if (left < 60 * 16) return 4;
  return std::bit_width(static_cast<std::uint64_t>(left / 60)) - 1;
}

// A conditional distribution as the inference reads it: each value of the
// statistic with the log of its weight, so that tilting by theta adds
// theta * t to the log before the weights are summed.
struct Tilted {
  std::vector<double> log_weight;  // log c(t)
  std::vector<double> t;           // T in scaled units
};

// The probabilities of the values under theta (per scaled unit), summed
// from the largest term down so the sum is exact to rounding.
void tilted_probabilities(const Tilted& d, double theta, std::vector<double>& f) {
  const std::size_t k = d.t.size();
  f.resize(k);
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < k; ++i) {
    f[i] = d.log_weight[i] + theta * d.t[i];
    top = std::max(top, f[i]);
  }
  double sum = 0;
  for (std::size_t i = 0; i < k; ++i) {
    f[i] = std::exp(f[i] - top);
    sum += f[i];
  }
  for (std::size_t i = 0; i < k; ++i) f[i] /= sum;
}

// The theta at which an increasing function of theta reaches target:
// the bracket doubles outward from [-1, 1], then bisection runs until the
// midpoint no longer moves.
template <typename F>
double solve_increasing(F g, double target) {
  double lo = -1, hi = 1;
  for (int i = 0; i < 60 && !(g(lo) < target); ++i) lo *= 2;
  for (int i = 0; i < 60 && !(g(hi) > target); ++i) hi *= 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    if (g(mid) < target) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// The dense array's layout: the terms ordered widest first, the stride of
// each component, and the box the live states lie in after j strata: each
// sum between 0 and what j strata can add, the conditioned sums also within
// reach of their observed totals.
struct DenseLayout {
  const ExactData& data;
  int k = 0;                              // the term whose law is built
  std::vector<int> order;                 // the terms, component by component
  std::vector<std::int64_t> range_of;     // per term: the whole range
  std::vector<std::int64_t> observed_of;  // per term: the observed total
  std::vector<std::int64_t> stride;
  std::int64_t cells = 1;

  // False when the array passes `cells_budget` cells.
  bool lay_out(std::int64_t cells_budget) {
    const int nt = data.terms;
    stride.assign(nt, 0);
    for (int c = 0; c < nt; ++c) {
      stride[c] = cells;
      const std::int64_t radix = range_of[order[c]] + 1;
      if (cells > cells_budget / radix) return false;
      cells *= radix;
    }
    return true;
  }

  // done[c]: what the strata so far can add to component c.
  void box(std::span<const std::int64_t> done, std::vector<std::int64_t>& lo,
           std::vector<std::int64_t>& hi) const {
    const int nt = data.terms;
    for (int c = 0; c < nt; ++c) {
      lo[c] = 0;
      hi[c] = done[c];
      const int r = order[c];
      if (r == k) continue;
      const std::int64_t still = range_of[r] - done[c];
      lo[c] = std::max<std::int64_t>(0, observed_of[r] - still);
      hi[c] = std::min(hi[c], observed_of[r]);
    }
  }

  // Visits every run of a box: the outer components by odometer, the
  // innermost as [first key, last key].
  template <typename Visit>
  void for_runs(const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& hi,
                Visit visit) const {
    const int nt = data.terms;
    for (int c = 0; c < nt; ++c)
      if (lo[c] > hi[c]) return;
    std::vector<std::int64_t> u(lo);
    for (;;) {
      std::int64_t key = 0;
      for (int c = 1; c < nt; ++c) key += u[c] * stride[c];
      visit(key + lo[0], key + hi[0]);
      int c = 1;
      while (c < nt && ++u[c] > hi[c]) u[c] = lo[c], ++c;
      if (c >= nt) return;
    }
  }
};

DenseLayout dense_layout(const ExactData& data, int k) {
  const int nt = data.terms;
  DenseLayout layout{
      .data = data, .k = k, .order = {}, .range_of = {}, .observed_of = {}, .stride = {}};
  layout.range_of.assign(nt, 0);
  layout.observed_of.assign(nt, 0);
  for (const ExactStratum& st : data.strata) {
    for (int r = 0; r < nt; ++r) {
      layout.range_of[r] += st.range[r];
      layout.observed_of[r] += st.observed[r];
    }
  }
  layout.order.resize(nt);
  for (int r = 0; r < nt; ++r) layout.order[r] = r;
  std::stable_sort(layout.order.begin(), layout.order.end(),
                   [&](int a, int b) { return layout.range_of[a] > layout.range_of[b]; });
  return layout;
}

// The states as a dense array over the mixed-radix key space, when both
// arrays (the strata so far and the next) fit the budget. The widest
// component is the innermost, so each case set adds one contiguous run of
// states to another. False when the arrays do not fit.
bool dense_distribution(const ExactData& data, int k, const std::function<void(int)>& progress,
                        std::vector<std::pair<std::int64_t, double>>& values) {
  const int nt = data.terms;
  const int strata = static_cast<int>(data.strata.size());
  DenseLayout layout = dense_layout(data, k);
  // Two arrays of 16 bytes a cell, and the values read from the last box
  // (at most range + 1, 16 bytes each, twice), within what the data leave.
  const std::int64_t cells_budget =
      (kExactMemoryBudget - data_bytes(data) - (layout.range_of[k] + 1) * 32) / 32;
  if (cells_budget < 1 || !layout.lay_out(cells_budget)) return false;

  // calloc: the pages of a large array that no box reaches are never
  // touched; all-zero bytes are a Weight of 0.
  using Cells = std::unique_ptr<Weight[], decltype(&std::free)>;
  const auto cells = static_cast<std::size_t>(layout.cells);
  Cells current_cells(static_cast<Weight*>(std::calloc(cells, sizeof(Weight))), &std::free);
  Cells next_cells(static_cast<Weight*>(std::calloc(cells, sizeof(Weight))), &std::free);
  if (!current_cells || !next_cells) return false;
  Weight* current = current_cells.get();
  Weight* next = next_cells.get();
  current[0] = normalised(1.0, 0);
  Heartbeat heartbeat{progress};
  std::vector<std::int64_t> old_lo(nt), old_hi(nt), new_lo(nt), new_hi(nt), a(nt), b(nt);
  std::vector<std::int64_t> done(nt, 0);  // what the strata so far can add
  layout.box(done, old_lo, old_hi);
  for (int i = 0; i < strata; ++i) {
    const ExactStratum& st = data.strata[i];
    for (int c = 0; c < nt; ++c) done[c] += st.range[layout.order[c]];
    layout.box(done, new_lo, new_hi);
    for (int s = 0; s < st.sets; ++s) {
      // The old states whose successors by this case set lie in the new box.
      std::int64_t step = 0;
      for (int c = 0; c < nt; ++c) {
        const std::int64_t w = st.sums[s * nt + layout.order[c]];
        step += w * layout.stride[c];
        a[c] = std::max(old_lo[c], new_lo[c] - w);
        b[c] = std::min(old_hi[c], new_hi[c] - w);
      }
      const Weight count = st.counts[s];
      layout.for_runs(a, b, [&](std::int64_t first, std::int64_t last) {
        heartbeat.beat(last - first + 1, i + 1);
        Weight* to = next + step;
        const Weight* from = current;
        for (std::int64_t key = first; key <= last; ++key) accumulate(to[key], from[key], count);
      });
    }
    // The old box is cleared for reuse.
    layout.for_runs(old_lo, old_hi, [&](std::int64_t first, std::int64_t last) {
      std::fill(current + first, current + last + 1, Weight{});
    });
    std::swap(current, next);
    old_lo = new_lo;
    old_hi = new_hi;
    if (progress) progress(i + 1);
  }

  // The final box holds the observed conditioned sums only.
  std::int64_t low = 0;
  for (const ExactStratum& st : data.strata) low += st.low[k];
  const auto ck = static_cast<std::size_t>(std::find(layout.order.begin(), layout.order.end(), k) -
                                           layout.order.begin());
  layout.for_runs(old_lo, old_hi, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t key = first; key <= last; ++key) {
      if (!(current[key].m > 0)) continue;
      values.emplace_back((key / layout.stride[ck]) % (layout.range_of[k] + 1) + low,
                          log_of(current[key]));
    }
  });
  return true;
}

// The case sets of a stratum of any size by a recursion over its
// subjects, those with the same values taken together: level k holds the
// sums of every k-subset of the subjects so far, identical sums pooled with
// their count. A group of g subjects with values x extends level k from
// every level k - i, i of the group taken in C(g, i) ways:
//   level[k][s + i x] += level[k - i][s] C(g, i),   i = 1 .. min(g, k),
// the levels from the highest down, so each group enters a set once. A
// stratum of 1200 with a binary term is two groups, not 1200 subjects. A
// level that the subjects left can no longer bring to `cases` is dropped.
// Counts are weights with their own exponents: C(1200, 600) is 1E359, and
// the counts of one stratum can lie further apart than the double range.
// False when the levels would outgrow the memory budget.
using CaseSets = std::map<std::vector<std::int64_t>, Weight>;

// C(g, i) for i = 0 .. top: each from the one before, exact while the
// products stay within 2^53.
std::vector<Weight> binomials(int g, int top) {
  std::vector<Weight> c(static_cast<std::size_t>(top) + 1);
  c[0] = normalised(1.0, 0);
  for (int i = 1; i <= top; ++i) {
    const Weight& before = c[static_cast<std::size_t>(i) - 1];
    c[static_cast<std::size_t>(i)] = normalised(before.m * (g - i + 1) / i, before.e);
  }
  return c;
}

bool case_set_sums(std::span<const std::int64_t> rows, int n, int nt, int cases,
                   Heartbeat& heartbeat, int stratum, CaseSets& pooled) {
  // A group's or a state's key, its count and the tree's node (about 64
  // bytes); the groups share the budget with the states.
  const std::int64_t state_bytes =
      static_cast<std::int64_t>(nt) * 8 + static_cast<std::int64_t>(sizeof(Weight)) + 64;
  std::map<std::vector<std::int64_t>, int> groups;
  for (int j = 0; j < n; ++j) {
    const std::span<const std::int64_t> xj = rows.subspan(static_cast<std::size_t>(j) * nt, nt);
    ++groups[std::vector<std::int64_t>(xj.begin(), xj.end())];
    if (static_cast<std::int64_t>(groups.size()) * state_bytes > kExactMemoryBudget) return false;
  }
  std::vector<CaseSets> level(static_cast<std::size_t>(cases) + 1);
  level[0][std::vector<std::int64_t>(static_cast<std::size_t>(nt), 0)] = kOne;
  std::int64_t states = 1 + static_cast<std::int64_t>(groups.size());
  std::vector<std::int64_t> sum(static_cast<std::size_t>(nt));
  int done = 0;  // subjects taken so far
  for (const auto& [x, g] : groups) {
    done += g;
    const std::vector<Weight> ways = binomials(g, std::min(g, cases));
    const int lowest = std::max(1, cases - (n - done));
    for (int k = std::min(done, cases); k >= lowest; --k) {
      for (int i = 1; i <= std::min(g, k); ++i) {
        const Weight& way = ways[static_cast<std::size_t>(i)];
        for (const auto& [from, count] : level[static_cast<std::size_t>(k - i)]) {
          for (int r = 0; r < nt; ++r) sum[r] = from[r] + i * x[r];
          auto [at, added] = level[static_cast<std::size_t>(k)].try_emplace(sum);
          accumulate(at->second, count, way);
          if (added) ++states;
        }
        heartbeat.beat(static_cast<std::int64_t>(level[static_cast<std::size_t>(k - i)].size()),
                       stratum);
      }
      if (states * state_bytes > kExactMemoryBudget) return false;
    }
    // Levels below what the remaining subjects can complete are done with.
    const int needed = cases - (n - done);
    for (int k = 0; k < needed; ++k) {
      states -= static_cast<std::int64_t>(level[static_cast<std::size_t>(k)].size());
      CaseSets().swap(level[static_cast<std::size_t>(k)]);
    }
  }
  pooled = std::move(level[static_cast<std::size_t>(cases)]);
  return true;
}

// The term whose values spread widest in a stratum: the one that makes
// its case sets' sums so many.
int widest_term(std::span<const std::int64_t> rows, int n, int nt) {
  int best = 0;
  std::int64_t best_range = -1;
  for (int r = 0; r < nt; ++r) {
    std::int64_t lo = rows[r], hi = rows[r];
    for (int j = 1; j < n; ++j) {
      lo = std::min(lo, rows[static_cast<std::size_t>(j) * nt + r]);
      hi = std::max(hi, rows[static_cast<std::size_t>(j) * nt + r]);
    }
    if (hi - lo > best_range) {
      best_range = hi - lo;
      best = r;
    }
  }
  return best + 1;
}

}  // namespace

ExactPrepared prepare_exact(const StrataView& view, int nt, bool cases_second,
                            const std::function<void(int)>& progress) {
  ExactPrepared out;
  ExactData& data = out.data;
  data.terms = nt;
  data.scale.assign(nt, 1);
  data.binary.assign(nt, true);

  int subjects = 0;
  for (const StratumRange s : stratum_ranges(view)) {
    // A stratum without a case or without a control has one case set: it
    // adds a constant to T and is not limited in size, as in the fit.
    const bool one_set = s.first == 0 || s.second == 0;
    if (!one_set && s.size > view.stratum_subjects) {
      out.status = ExactStatus::too_large;
      return out;
    }
    subjects += s.size;
  }

  // The smallest power of ten (up to 100) that makes every value whole.
  std::vector<std::int64_t> x(static_cast<std::size_t>(subjects) * nt);
  for (int r = 0; r < nt; ++r) {
    bool done = false;
    for (int s : {1, 10, 100}) {
      bool all = true;
      for (int t = 0; t < subjects && all; ++t) {
        const std::optional<std::int64_t> n = whole(view.x[t * nt + r], s);
        if (n) x[static_cast<std::size_t>(t) * nt + r] = *n;
        all = n.has_value();
      }
      if (all) {
        for (int t = 1; t < subjects && data.binary[r]; ++t) {
          const std::int64_t v = x[static_cast<std::size_t>(t) * nt + r];
          const std::int64_t first = x[static_cast<std::size_t>(r)];
          if (v == first) continue;
          for (int u = t + 1; u < subjects && data.binary[r]; ++u) {
            const std::int64_t w = x[static_cast<std::size_t>(u) * nt + r];
            data.binary[r] = w == first || w == v;
          }
          break;
        }
        data.scale[r] = s;
        done = true;
        break;
      }
    }
    if (!done) {
      out.status = ExactStatus::not_whole;
      out.term = r + 1;
      return out;
    }
  }

  // Each term from its smallest value: a shift of a term moves every case
  // set of a stratum by the same amount, so the conditional distribution is
  // the same, and the statistics stay small (a term stored as X + 1E9 would
  // otherwise give sums near 1E10, whose moments lose their digits).
  for (int r = 0; r < nt && subjects > 0; ++r) {
    std::int64_t origin = x[static_cast<std::size_t>(r)];
    for (int t = 1; t < subjects; ++t)
      origin = std::min(origin, x[static_cast<std::size_t>(t) * nt + r]);
    for (int t = 0; t < subjects; ++t) x[static_cast<std::size_t>(t) * nt + r] -= origin;
  }

  // Every case set of every stratum: the sums of its members' values,
  // identical sums pooled with their count.
  Heartbeat heartbeat{progress};
  int stratum = 0;
  for (const StratumRange range : stratum_ranges(view)) {
    ++stratum;
    const int n = range.size;
    const int offset = range.offset;
    const int cases = cases_second ? range.second : range.first;
    const int case_start = cases_second ? range.first : 0;
    CaseSets pooled;
    std::vector<std::int64_t> sum(nt), observed(nt, 0);
    for (int t = case_start; t < case_start + cases; ++t)
      for (int r = 0; r < nt; ++r) observed[r] += x[static_cast<std::size_t>(offset + t) * nt + r];
    if (cases == 0 || cases == n) {
      pooled[observed] = normalised(1.0, 0);
    } else if (n > kMaxSubjectsPerStratum) {
      const std::span<const std::int64_t> rows(x.data() + static_cast<std::size_t>(offset) * nt,
                                               static_cast<std::size_t>(n) * nt);
      if (!case_set_sums(rows, n, nt, cases, heartbeat, stratum, pooled)) {
        out.status = ExactStatus::too_many_states;
        out.term = widest_term(rows, n, nt);
        return out;
      }
    } else {
      for (unsigned mask = 0; mask < (1u << n); ++mask) {
        if (std::popcount(mask) != cases) continue;
        std::fill(sum.begin(), sum.end(), 0);
        for (int t = 0; t < n; ++t) {
          if (!(mask >> t & 1u)) continue;
          for (int r = 0; r < nt; ++r) sum[r] += x[static_cast<std::size_t>(offset + t) * nt + r];
        }
        accumulate(pooled[sum], kOne, kOne);
      }
    }
    ExactStratum st;
    st.low.assign(nt, std::numeric_limits<std::int64_t>::max());
    st.range.assign(nt, 0);
    for (const auto& [s, c] : pooled)
      for (int r = 0; r < nt; ++r) st.low[r] = std::min(st.low[r], s[r]);
    for (const auto& [s, c] : pooled) {
      for (int r = 0; r < nt; ++r) {
        st.sums.push_back(s[r] - st.low[r]);
        st.range[r] = std::max(st.range[r], s[r] - st.low[r]);
      }
      st.counts.push_back(c);
      ++st.sets;
    }
    st.observed.resize(nt);
    for (int r = 0; r < nt; ++r) st.observed[r] = observed[r] - st.low[r];
    data.strata.push_back(std::move(st));
  }
  return out;
}

namespace {

// The keys of the hash table: each state's sums of the terms as digits of
// a mixed radix, the other terms first and term k last, so that the
// conditioned statistics are the low digits of a key.
struct KeySpace {
  std::vector<int> order;              // the terms, component by component
  std::vector<std::int64_t> total;     // per component: the whole range over all strata
  std::vector<std::int64_t> observed;  // per component: the observed total
  // remaining[i][c]: what the strata from i on can still add to component c.
  std::vector<std::vector<std::int64_t>> remaining;
  std::vector<std::uint64_t> stride;

  // The term with the widest range (1-based), which makes the space grow.
  int widest() const {
    int best = 0;
    for (std::size_t c = 1; c < total.size(); ++c)
      if (total[c] > total[best]) best = static_cast<int>(c);
    return order[best] + 1;
  }
};

// False when the key space would pass 2^62.
bool make_key_space(const ExactData& data, int k, KeySpace& space) {
  const int nt = data.terms;
  const int strata = static_cast<int>(data.strata.size());
  for (int r = 0; r < nt; ++r)
    if (r != k) space.order.push_back(r);
  space.order.push_back(k);
  space.total.assign(nt, 0);
  space.observed.assign(nt, 0);
  space.remaining.assign(strata + 1, std::vector<std::int64_t>(nt, 0));
  for (int i = strata - 1; i >= 0; --i) {
    for (int c = 0; c < nt; ++c) {
      space.remaining[i][c] = space.remaining[i + 1][c] + data.strata[i].range[space.order[c]];
    }
  }
  for (int c = 0; c < nt; ++c) {
    space.total[c] = space.remaining[0][c];
    for (const ExactStratum& st : data.strata) space.observed[c] += st.observed[space.order[c]];
  }
  space.stride.assign(nt, 1);
  std::uint64_t s = 1;
  const std::uint64_t limit = std::uint64_t{1} << 62;
  for (int c = 0; c < nt; ++c) {
    space.stride[c] = s;
    const auto radix = static_cast<std::uint64_t>(space.total[c]) + 1;
    if (s > limit / radix) return false;
    s *= radix;
  }
  return true;
}

// Moves every state of `current` on by each case set of stratum i into
// `next`, keeping only states from which the later strata can still bring
// every conditioned sum to its observed total, and renormalises the
// weights to the largest. False when the table would outgrow its budget.
bool shift_by_stratum(const ExactData& data, int i, const KeySpace& space, int max_bits,
                      const StateTable& current, StateTable& next, Heartbeat& heartbeat) {
  const int nt = data.terms;
  const int others = nt - 1;
  const ExactStratum& st = data.strata[i];
  // The key step of every case set.
  std::vector<std::uint64_t> step(st.sets, 0);
  for (int s = 0; s < st.sets; ++s)
    for (int c = 0; c < nt; ++c)
      step[s] += static_cast<std::uint64_t>(st.sums[s * nt + space.order[c]]) * space.stride[c];

  int bits = 4;
  while ((std::size_t{1} << bits) < current.used * 4 / 3 && bits < max_bits) ++bits;
  next.reset(bits);
  std::vector<std::int64_t> u(nt);
  for (std::size_t slot = 0; slot < current.keys.size(); ++slot) {
    const std::uint64_t key = current.keys[slot];
    if (key == kEmpty) continue;
    const Weight& w = current.weights[slot];
    heartbeat.beat(st.sets + next.probes, i + 1);
    next.probes = 0;
    for (int c = 0; c < others; ++c)
      u[c] = static_cast<std::int64_t>((key / space.stride[c]) %
                                       (static_cast<std::uint64_t>(space.total[c]) + 1));
    for (int s = 0; s < st.sets; ++s) {
      bool reachable = true;
      for (int c = 0; c < others && reachable; ++c) {
        const std::int64_t v = u[c] + st.sums[s * nt + space.order[c]];
        reachable = v <= space.observed[c] && v >= space.observed[c] - space.remaining[i + 1][c];
      }
      if (!reachable) continue;
      if (!next.add(key + step[s], w, st.counts[s], max_bits)) return false;
    }
  }
  return true;
}

// The (value, weight) pairs in ascending order of value.
void set_values(std::vector<std::pair<std::int64_t, double>>& values,
                ConditionalDistribution& distribution) {
  std::sort(values.begin(), values.end());
  for (const auto& [t, w] : values) {
    distribution.values.push_back(t);
    distribution.log_weights.push_back(w);
  }
}

}  // namespace

DistributionOutcome conditional_distribution(const ExactData& data, int term,
                                             const std::function<void(int)>& progress) {
  DistributionOutcome out;
  const int nt = data.terms;
  const int k = term - 1;
  const int strata = static_cast<int>(data.strata.size());
  std::vector<std::pair<std::int64_t, double>> values;
  std::int64_t observed_total = 0;
  for (const ExactStratum& st : data.strata) observed_total += st.observed[k] + st.low[k];
  out.distribution.observed = observed_total;
  out.distribution.scale = data.scale[k];
  if (dense_distribution(data, k, progress, values)) {
    set_values(values, out.distribution);
    return out;
  }

  KeySpace space;
  if (!make_key_space(data, k, space)) {
    out.status = ExactStatus::too_many_states;
    out.term = space.widest();
    return out;
  }
  const auto space_bytes = static_cast<std::int64_t>(
      space.remaining.size() * (space.remaining[0].size() * 8 + 24) + space.total.size() * 32);
  const int max_bits = max_table_bits(data_bytes(data) + space_bytes);
  StateTable current, next;
  current.reset(4);
  current.add_unchecked(0, kOne, kOne);
  Heartbeat heartbeat{progress};
  for (int i = 0; i < strata; ++i) {
    if (!shift_by_stratum(data, i, space, max_bits, current, next, heartbeat)) {
      out.status = ExactStatus::too_many_states;
      out.term = space.widest();
      return out;
    }
    std::swap(current, next);
    if (progress) progress(i + 1);
  }
  next = StateTable{};

  // Every surviving state holds the observed conditioned sums; its key is
  // term k's shifted sum times its stride.
  std::int64_t low = 0;
  for (const ExactStratum& st : data.strata) low += st.low[k];
  for (std::size_t slot = 0; slot < current.keys.size(); ++slot) {
    if (current.keys[slot] == kEmpty || !(current.weights[slot].m > 0)) continue;
    values.emplace_back(static_cast<std::int64_t>(current.keys[slot] / space.stride[nt - 1]) + low,
                        log_of(current.weights[slot]));
  }
  set_values(values, out.distribution);
  out.distribution.observed = space.observed[nt - 1] + low;
  return out;
}

ExactInference exact_inference(const ConditionalDistribution& d, double level) {
  ExactInference out;
  const std::size_t n = d.values.size();
  if (n < 2) return out;

  Tilted tilted;
  std::size_t obs = n;
  for (std::size_t i = 0; i < n; ++i) {
    tilted.log_weight.push_back(d.log_weights[i]);
    tilted.t.push_back(static_cast<double>(d.values[i]));
    if (d.values[i] == d.observed) obs = i;
  }
  // The observed value always has weight.
  if (obs == n) return out;
  out.varies = true;
  const double t_obs = static_cast<double>(d.observed);
  std::vector<double> f;

  // P values at beta = 0. Score: values at least as far from the mean as
  // the observed one; probability: values no more probable than it (with
  // a relative tolerance of 1E-7 for ties); mid-P: less half the observed.
  tilted_probabilities(tilted, 0, f);
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += f[i] * tilted.t[i];
  const double distance = (t_obs - mean) * (t_obs - mean) * (1 - 1e-7);
  const double f_obs = f[obs] * (1 + 1e-7);
  for (std::size_t i = 0; i < n; ++i) {
    if ((tilted.t[i] - mean) * (tilted.t[i] - mean) >= distance) out.score_p += f[i];
    if (f[i] <= f_obs) out.probability_p += f[i];
  }
  out.mid_p = out.probability_p - f[obs] / 2;

  // The mean and the two tails as functions of theta (beta per scaled
  // unit); the mean and the upper tail increase with theta, the lower
  // tail decreases.
  auto mean_at = [&](double theta) {
    tilted_probabilities(tilted, theta, f);
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) m += f[i] * tilted.t[i];
    return m;
  };
  auto upper_tail = [&](double theta) {  // P(T >= t_obs)
    tilted_probabilities(tilted, theta, f);
    double p = 0;
    for (std::size_t i = obs; i < n; ++i) p += f[i];
    return p;
  };
  auto lower_tail_negated = [&](double theta) {  // -P(T <= t_obs)
    tilted_probabilities(tilted, theta, f);
    double p = 0;
    for (std::size_t i = 0; i <= obs; ++i) p += f[i];
    return -p;
  };

  const double scale = d.scale;
  const double half_alpha = (1 - level / 100) / 2;
  const double inf = std::numeric_limits<double>::infinity();
  const bool at_low = obs == 0;
  const bool at_high = obs == n - 1;
  if (!at_low && !at_high) {
    out.estimate = solve_increasing(mean_at, t_obs) * scale;
  } else {
    // Median unbiased: the beta at which the observed end has probability
    // one half on its side.
    out.median_unbiased = true;
    out.estimate = at_low ? solve_increasing(lower_tail_negated, -0.5) * scale
                          : solve_increasing(upper_tail, 0.5) * scale;
  }
  out.lower = at_low ? -inf : solve_increasing(upper_tail, half_alpha) * scale;
  out.upper = at_high ? inf : solve_increasing(lower_tail_negated, -half_alpha) * scale;
  return out;
}
