#include "stratafit/estimation/likelihood.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define STRATAFIT_VECTOR_PATHS 1
#endif

// Chase's minimal-change order. p[0] = t + 1 and p[t + 1] = -2 are
// sentinels; p[1..t] mark the positions: 0 outside the subset, a positive
// rank inside, -1 for a position passed over in the current sweep.
void start_subsets(SubsetState& state, int m, int t) {
  auto& p = state.p;
  p.fill(0);
  p[0] = t + 1;
  for (int i = t - m + 1; i <= t; ++i) p[i] = i - (t - m);
  p[t + 1] = -2;
}

bool next_subset(SubsetState& state, int& x, int& y) {
  auto& p = state.p;
  int j = 1;
  while (p[j] <= 0) ++j;
  if (p[j - 1] == 0) {
    for (int i = 2; i <= j - 1; ++i) p[i] = -1;
    p[j] = 0;
    p[1] = 1;
    x = 1;
    y = j;
    return true;
  }
  if (j > 1) p[j - 1] = 0;
  do {
    ++j;
  } while (p[j] > 0);
  const int k = j - 1;
  int i = j;
  while (p[i] == 0) {
    p[i] = -1;
    ++i;
  }
  if (p[i] == -1) {
    p[i] = p[k];
    p[k] = -1;
    x = i;
    y = k;
    return true;
  }
  if (i == p[0]) return false;
  p[j] = p[i];
  p[i] = 0;
  x = j;
  y = i;
  return true;
}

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
  // exchanges[begin[t][m] .. begin[t][m + 1]) lead from the first group
  // (rows 0..m-1) through every other subset of m out of t.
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

// The moments are held with every row of M2 padded to a multiple of the
// width the update takes at a time (two on the portable path, four on the
// vector path); the pad columns (and the upper triangle inside a row's
// last pair or four) are computed but never read. s, and M1 with it, is
// padded with zeros to one vector's width past the last term.
constexpr int kPaddedTerms = kMaxTerms + 4;

template <int width>
constexpr int padded_row(int r) {
  return (r + width) & ~(width - 1);
}

// The padded rows of M2 for the most terms, four wide:
// 4 (4 + 8 + 12 + 16 + 20) for n = 20.
constexpr int padded_moments(int n) {
  int size = 0;
  for (int r = 0; r < n; ++r) size += padded_row<4>(r);
  return size;
}
constexpr int kPaddedMoments = padded_moments(kMaxTerms);

// One subset's share of the moments: M1_r += s_r w and M2_rq += (s_r s_q) w,
// each element in that order of operations, with no fused multiply-add.
// Both paths do exactly these operations on every element, so they agree
// bit for bit; they differ only in how many elements one instruction takes.
using MomentUpdate = void (*)(double* m1, double* m2, const double* s, double w, int n);

void update_portable(double* __restrict m1, double* __restrict m2, const double* __restrict s,
                     double w, int n) {
  for (int r = 0; r < n; ++r) m1[r] = m1[r] + s[r] * w;
  // Written in pairs, which the compiler maps onto the baseline two-wide
  // instructions.
  double* row = m2;
  for (int r = 0; r < n; ++r) {
    const double sr = s[r];
    const int len = padded_row<2>(r);
    for (int q = 0; q < len; q += 2) {
      row[q] = row[q] + (sr * s[q]) * w;
      row[q + 1] = row[q + 1] + (sr * s[q + 1]) * w;
    }
    row += len;
  }
}

#ifdef STRATAFIT_VECTOR_PATHS
// Compiled for AVX2 alone (no FMA), and called only when the processor
// reports AVX2; the rest of the program keeps to the baseline instructions.
__attribute__((target("avx2"))) void update_avx2(double* m1, double* m2, const double* s, double w,
                                                 int n) {
  const __m256d vw = _mm256_set1_pd(w);
  for (int r = 0; r < n; r += 4) {
    const __m256d add = _mm256_mul_pd(_mm256_load_pd(s + r), vw);
    _mm256_store_pd(m1 + r, _mm256_add_pd(_mm256_load_pd(m1 + r), add));
  }
  // Rows go four at a time, the rows of a block sharing one padded length
  // and each load of s; a block's rows beyond n have s_r = 0 and are
  // never read.
  double* block = m2;
  for (int r = 0; r < n; r += 4) {
    const int len = r + 4;
    const __m256d s0 = _mm256_set1_pd(s[r]);
    const __m256d s1 = _mm256_set1_pd(s[r + 1]);
    const __m256d s2 = _mm256_set1_pd(s[r + 2]);
    const __m256d s3 = _mm256_set1_pd(s[r + 3]);
    double* row0 = block;
    double* row1 = block + len;
    double* row2 = block + 2 * len;
    double* row3 = block + 3 * len;
    for (int q = 0; q < len; q += 4) {
      const __m256d sq = _mm256_load_pd(s + q);
      const __m256d a0 = _mm256_mul_pd(_mm256_mul_pd(s0, sq), vw);
      const __m256d a1 = _mm256_mul_pd(_mm256_mul_pd(s1, sq), vw);
      const __m256d a2 = _mm256_mul_pd(_mm256_mul_pd(s2, sq), vw);
      const __m256d a3 = _mm256_mul_pd(_mm256_mul_pd(s3, sq), vw);
      _mm256_store_pd(row0 + q, _mm256_add_pd(_mm256_load_pd(row0 + q), a0));
      _mm256_store_pd(row1 + q, _mm256_add_pd(_mm256_load_pd(row1 + q), a1));
      _mm256_store_pd(row2 + q, _mm256_add_pd(_mm256_load_pd(row2 + q), a2));
      _mm256_store_pd(row3 + q, _mm256_add_pd(_mm256_load_pd(row3 + q), a3));
    }
    block += 4 * len;
  }
}

// The same update eight doubles at a time (AVX-512F, no FMA) over the
// same layout: a block's padded length r + 4 is taken as many eights as
// it holds, then a last four where it is not a multiple of eight. The
// rows start on 32-byte boundaries, so the wide loads and stores are the
// unaligned kind.
__attribute__((target("avx512f"))) void update_avx512(double* m1, double* m2, const double* s,
                                                      double w, int n) {
  const __m512d vw = _mm512_set1_pd(w);
  const __m256d vw4 = _mm256_set1_pd(w);
  // s and M1 are padded to 24, so whole eights never run past them.
  for (int r = 0; r < n; r += 8) {
    const __m512d add = _mm512_mul_pd(_mm512_load_pd(s + r), vw);
    _mm512_store_pd(m1 + r, _mm512_add_pd(_mm512_load_pd(m1 + r), add));
  }
  double* block = m2;
  for (int r = 0; r < n; r += 4) {
    const int len = r + 4;
    double* row0 = block;
    double* row1 = block + len;
    double* row2 = block + 2 * len;
    double* row3 = block + 3 * len;
    const __m512d s0 = _mm512_set1_pd(s[r]);
    const __m512d s1 = _mm512_set1_pd(s[r + 1]);
    const __m512d s2 = _mm512_set1_pd(s[r + 2]);
    const __m512d s3 = _mm512_set1_pd(s[r + 3]);
    int q = 0;
    for (; q + 8 <= len; q += 8) {
      const __m512d sq = _mm512_load_pd(s + q);
      const __m512d a0 = _mm512_mul_pd(_mm512_mul_pd(s0, sq), vw);
      const __m512d a1 = _mm512_mul_pd(_mm512_mul_pd(s1, sq), vw);
      const __m512d a2 = _mm512_mul_pd(_mm512_mul_pd(s2, sq), vw);
      const __m512d a3 = _mm512_mul_pd(_mm512_mul_pd(s3, sq), vw);
      _mm512_storeu_pd(row0 + q, _mm512_add_pd(_mm512_loadu_pd(row0 + q), a0));
      _mm512_storeu_pd(row1 + q, _mm512_add_pd(_mm512_loadu_pd(row1 + q), a1));
      _mm512_storeu_pd(row2 + q, _mm512_add_pd(_mm512_loadu_pd(row2 + q), a2));
      _mm512_storeu_pd(row3 + q, _mm512_add_pd(_mm512_loadu_pd(row3 + q), a3));
    }
    if (q < len) {
      const __m256d t0 = _mm256_set1_pd(s[r]);
      const __m256d t1 = _mm256_set1_pd(s[r + 1]);
      const __m256d t2 = _mm256_set1_pd(s[r + 2]);
      const __m256d t3 = _mm256_set1_pd(s[r + 3]);
      const __m256d sq = _mm256_load_pd(s + q);
      const __m256d a0 = _mm256_mul_pd(_mm256_mul_pd(t0, sq), vw4);
      const __m256d a1 = _mm256_mul_pd(_mm256_mul_pd(t1, sq), vw4);
      const __m256d a2 = _mm256_mul_pd(_mm256_mul_pd(t2, sq), vw4);
      const __m256d a3 = _mm256_mul_pd(_mm256_mul_pd(t3, sq), vw4);
      _mm256_store_pd(row0 + q, _mm256_add_pd(_mm256_load_pd(row0 + q), a0));
      _mm256_store_pd(row1 + q, _mm256_add_pd(_mm256_load_pd(row1 + q), a1));
      _mm256_store_pd(row2 + q, _mm256_add_pd(_mm256_load_pd(row2 + q), a2));
      _mm256_store_pd(row3 + q, _mm256_add_pd(_mm256_load_pd(row3 + q), a3));
    }
    block += 4 * len;
  }
}

bool processor_has_avx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has;
}

bool processor_has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

template <MomentUpdate update, int width>
EvaluationStatus evaluate_with(const StrataView& data, int n, const double* b, Evaluation& result) {
  result.log_likelihood = 0;
  result.score.fill(0);
  result.information.fill(0);
  double& L = result.log_likelihood;
  double* U = result.score.data();
  double* info = result.information.data();

  // Working values of one stratum: the sums s of the current subset and of
  // the next, and the moments M1 = sum of w s and M2 = sum of w s s'.
  alignas(64) std::array<double, kPaddedTerms> s_one;
  alignas(64) std::array<double, kPaddedTerms> s_two;
  alignas(64) std::array<double, kPaddedTerms> m1;
  alignas(64) std::array<double, kPaddedMoments> m2;
  const ExchangeTables& tables = exchange_tables();

  int offset = 0;
  for (int i = 0; i < data.strata; ++i) {
    const int m = data.first[i];
    const int t = m + data.second[i];
    const int off = offset;
    offset += t;
    if (m * data.second[i] == 0) continue;

    const double* rows = data.x + static_cast<long>(off) * n;
    double d_sum = 0;
    double eta = 0;
    s_one.fill(0);
    s_two.fill(0);
    m1.fill(0);
    m2.fill(0);
    double* s = s_one.data();
    double* s_next = s_two.data();

    // The first subset is the first group: predictor outer, subject inner.
    for (int r = 0; r < n; ++r) {
      for (int j = 0; j < m; ++j) {
        const double v = rows[j * n + r];
        s[r] = s[r] + v;
        eta = eta + v * b[r];
      }
    }
    double w = std::exp(eta);
    // exp overflows above ln(DBL_MAX); the test also catches a NaN.
    if (!(w <= DBL_MAX)) return EvaluationStatus::overflow;
    d_sum = d_sum + w;
    // D is the first group's weight here: this adds ln w(F).
    L = L + std::log(d_sum);
    for (int r = 0; r < n; ++r) U[r] = U[r] + s[r];

    const Exchange* next = tables.exchanges.data() + tables.begin[t][m];
    const Exchange* const last = tables.exchanges.data() + tables.end[t][m];
    for (;;) {
      // The next subset's sums come first: the linear predictor is one long
      // chain of dependent additions, and the processor works through it
      // while the independent moment updates of this subset run beside it.
      const bool more = next != last;
      if (more) {
        const double* in = rows + next->in * n;
        const double* out = rows + next->out * n;
        ++next;
        for (int r = 0; r < n; ++r) {
          const double d = in[r] - out[r];
          s_next[r] = s[r] + d;
          eta = eta + b[r] * d;
        }
      }
      update(m1.data(), m2.data(), s, w, n);
      if (!more) break;
      w = std::exp(eta);
      if (!(w <= DBL_MAX)) return EvaluationStatus::overflow;
      d_sum = d_sum + w;
      std::swap(s, s_next);
    }

    // Every weight underflowed, or their sum overflowed: ln D is undefined.
    if (!(d_sum > 0) || !(d_sum <= DBL_MAX)) return EvaluationStatus::overflow;
    L = L - std::log(d_sum);
    const double dd = d_sum * d_sum;
    double* info_row = info;
    const double* m2_row = m2.data();
    for (int r = 0; r < n; ++r) {
      U[r] = U[r] - m1[r] / d_sum;
      for (int q = 0; q <= r; ++q) {
        info_row[q] = info_row[q] + (m2_row[q] * d_sum - m1[r] * m1[q]) / dd;
      }
      info_row += r + 1;
      m2_row += padded_row<width>(r);
    }
  }
  // A first-group weight that underflowed, or moments beyond the range,
  // would leave infinities or NaNs: none of them is a result.
  return all_finite(result, n) ? EvaluationStatus::ok : EvaluationStatus::overflow;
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
#ifdef STRATAFIT_VECTOR_PATHS
  const bool wide = path == MomentPath::fastest || path == MomentPath::avx512;
  if (wide && processor_has_avx512()) return evaluate_with<update_avx512, 4>(data, n, b, result);
  if (path != MomentPath::portable && processor_has_avx2()) {
    return evaluate_with<update_avx2, 4>(data, n, b, result);
  }
#else
  (void)path;
#endif
  return evaluate_with<update_portable, 2>(data, n, b, result);
}
