#include "stratafit/estimation/core/batch_exp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GLIBC__)
#include <immintrin.h>
#define STRATAFIT_GLIBC_EXP_LANES 1
#endif

namespace {

void library_exp(std::span<double> x) {
  for (double& v : x) v = std::exp(v);
}

#ifdef STRATAFIT_GLIBC_EXP_LANES

// exp(x) = 2^(k/128) exp(r), x = k ln2/128 + r with |r| <= ln2/256; 2^(k/128)
// is the table's H (1 + T) scaled by 2^(k div 128), and
//   exp(x) ~ s + s (T + r + r^2 (C2 + r C3) + r^4 (C4 + r C5)),  s = H 2^(k div 128).
// The constants are the library's: N/ln2, ln2/N in two parts, the shift
// that rounds to an integer, and the polynomial.
constexpr double kInvLn2N = 0x1.71547652b82fep7;
constexpr double kNegLn2HiN = -0x1.62e42fefa0000p-8;
constexpr double kNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
constexpr double kShift = 0x1.8p52;
constexpr double kC2 = 0x1.ffffffffffdbdp-2;
constexpr double kC3 = 0x1.555555555543cp-3;
constexpr double kC4 = 0x1.55555cf172b91p-5;
constexpr double kC5 = 0x1.1111167a4d017p-7;

alignas(64) constexpr std::uint64_t kTable[256] = {
#include "stratafit/estimation/core/exp_table.inc"
};

// The steps above hold for 2^-54 <= |x| < 512, where the top 12 bits of x
// less its sign lie in [0x3c9, 0x407]. Below, exp(x) is 1 + x, as the
// library has it (every stratum's largest weight is exp(0)); lanes above
// (underflow, overflow, infinities, NaN) are done again by the library.
constexpr std::int64_t kLowTop = 0x3c9;
constexpr std::int64_t kTopSpan = 0x407 - 0x3c9;

[[gnu::target("avx512f")]] std::size_t exp_lanes_8(double* x, std::size_t count) {
  const __m512d inv = _mm512_set1_pd(kInvLn2N);
  const __m512d neg_hi = _mm512_set1_pd(kNegLn2HiN);
  const __m512d neg_lo = _mm512_set1_pd(kNegLn2LoN);
  const __m512d shift = _mm512_set1_pd(kShift);
  const __m512d c2 = _mm512_set1_pd(kC2);
  const __m512d c3 = _mm512_set1_pd(kC3);
  const __m512d c4 = _mm512_set1_pd(kC4);
  const __m512d c5 = _mm512_set1_pd(kC5);
  const __m512i top_mask = _mm512_set1_epi64(0x7ff);
  const __m512i low_top = _mm512_set1_epi64(kLowTop);
  const __m512i top_span = _mm512_set1_epi64(kTopSpan);
  const __m512i index_mask = _mm512_set1_epi64(127);
  // Every lane, with zeros for the merge: the unmasked forms leave their
  // merge source undefined, which the compiler warns of.
  const __mmask8 all = 0xff;
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512i zero = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m512d v = _mm512_loadu_pd(x + i);
    const __m512i top =
        _mm512_and_si512(_mm512_maskz_srli_epi64(all, _mm512_castpd_si512(v), 52), top_mask);
    const __mmask8 tiny = _mm512_cmplt_epu64_mask(top, low_top);
    const __mmask8 outside =
        _mm512_cmpgt_epu64_mask(_mm512_sub_epi64(top, low_top), top_span) & ~tiny;
    __m512d kd = _mm512_fmadd_pd(v, inv, shift);
    const __m512i ki = _mm512_castpd_si512(kd);
    kd = _mm512_sub_pd(kd, shift);
    __m512d r = _mm512_fmadd_pd(kd, neg_hi, v);
    r = _mm512_fmadd_pd(kd, neg_lo, r);
    const __m512i idx = _mm512_maskz_slli_epi64(all, _mm512_and_si512(ki, index_mask), 1);
    const __m512d tail = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), all, idx, kTable, 8);
    const __m512i scale_bits =
        _mm512_add_epi64(_mm512_mask_i64gather_epi64(zero, all, idx, kTable + 1, 8),
                         _mm512_maskz_slli_epi64(all, ki, 45));
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d low = _mm512_fmadd_pd(_mm512_fmadd_pd(r, c3, c2), r2, _mm512_add_pd(r, tail));
    const __m512d tmp = _mm512_fmadd_pd(_mm512_mul_pd(r2, r2), _mm512_fmadd_pd(r, c5, c4), low);
    const __m512d scale = _mm512_castsi512_pd(scale_bits);
    const __m512d y = _mm512_fmadd_pd(scale, tmp, scale);
    _mm512_storeu_pd(x + i, _mm512_mask_add_pd(y, tiny, one, v));
    if (outside != 0) {
      alignas(64) double in[8];
      _mm512_store_pd(in, v);
      for (int l = 0; l < 8; ++l) {
        if ((outside >> l) & 1) x[i + l] = std::exp(in[l]);
      }
    }
  }
  return i;
}

[[gnu::target("avx2,fma")]] std::size_t exp_lanes_4(double* x, std::size_t count) {
  const __m256d inv = _mm256_set1_pd(kInvLn2N);
  const __m256d neg_hi = _mm256_set1_pd(kNegLn2HiN);
  const __m256d neg_lo = _mm256_set1_pd(kNegLn2LoN);
  const __m256d shift = _mm256_set1_pd(kShift);
  const __m256d c2 = _mm256_set1_pd(kC2);
  const __m256d c3 = _mm256_set1_pd(kC3);
  const __m256d c4 = _mm256_set1_pd(kC4);
  const __m256d c5 = _mm256_set1_pd(kC5);
  const __m256i top_mask = _mm256_set1_epi64x(0x7ff);
  const __m256i low_top = _mm256_set1_epi64x(kLowTop);
  const __m256i top_span = _mm256_set1_epi64x(kTopSpan);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i index_mask = _mm256_set1_epi64x(127);
  const __m256d one = _mm256_set1_pd(1.0);
  const auto* table = reinterpret_cast<const long long*>(kTable);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(v), 52), top_mask);
    const __m256i off = _mm256_sub_epi64(top, low_top);
    const __m256d tiny = _mm256_castsi256_pd(_mm256_cmpgt_epi64(zero, off));
    const int outside = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(off, top_span)));
    __m256d kd = _mm256_fmadd_pd(v, inv, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    __m256d r = _mm256_fmadd_pd(kd, neg_hi, v);
    r = _mm256_fmadd_pd(kd, neg_lo, r);
    const __m256i idx = _mm256_slli_epi64(_mm256_and_si256(ki, index_mask), 1);
    const __m256d tail = _mm256_i64gather_pd(reinterpret_cast<const double*>(kTable), idx, 8);
    const __m256i scale_bits =
        _mm256_add_epi64(_mm256_i64gather_epi64(table + 1, idx, 8), _mm256_slli_epi64(ki, 45));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d low = _mm256_fmadd_pd(_mm256_fmadd_pd(r, c3, c2), r2, _mm256_add_pd(r, tail));
    const __m256d tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), _mm256_fmadd_pd(r, c5, c4), low);
    const __m256d scale = _mm256_castsi256_pd(scale_bits);
    const __m256d y = _mm256_fmadd_pd(scale, tmp, scale);
    _mm256_storeu_pd(x + i, _mm256_blendv_pd(y, _mm256_add_pd(one, v), tiny));
    if (outside != 0) {
      alignas(32) double in[4];
      _mm256_store_pd(in, v);
      for (int l = 0; l < 4; ++l) {
        if ((outside >> l) & 1) x[i + l] = std::exp(in[l]);
      }
    }
  }
  return i;
}

void lanes_exp(std::span<double> x, bool eight) {
  const auto run = [eight](double* values, std::size_t count) {
    return eight ? exp_lanes_8(values, count) : exp_lanes_4(values, count);
  };
  const std::size_t done = run(x.data(), x.size());
  // The last few values take one more vector, its other lanes exp(0): a
  // stratum's 11 weights are then two vectors rather than one and three
  // calls of the library.
  const std::size_t rest = x.size() - done;
  if (rest == 0) return;
  double last[8] = {};
  std::copy(x.begin() + static_cast<std::ptrdiff_t>(done), x.end(), last);
  run(last, eight ? 8 : 4);
  std::copy(last, last + rest, x.begin() + static_cast<std::ptrdiff_t>(done));
}

// Where glibc runs its FMA exp: FMA and AVX2 (and, for eight lanes,
// AVX-512F).
bool processor_runs(ExpPath path) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  if (path == ExpPath::avx2) return avx2;
  return avx2 && __builtin_cpu_supports("avx512f") != 0;
}

// The lanes against the library on values across the whole range, from
// underflow to overflow, with irregular mantissas: a library whose exp
// takes other steps differs on some of them.
bool agrees_with_library(bool eight) {
  constexpr int kValues = 4096;
  double lanes[kValues];
  double library[kValues];
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < kValues; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double u = static_cast<double>(state >> 11) * 0x1p-53;
    lanes[i] = -760.0 + 1480.0 * u;
    if (i % 4 == 1) lanes[i] *= 0x1p-12;  // more of the small values
    library[i] = std::exp(lanes[i]);
  }
  lanes_exp(lanes, eight);
  for (int i = 0; i < kValues; ++i) {
    if (std::bit_cast<std::uint64_t>(lanes[i]) != std::bit_cast<std::uint64_t>(library[i])) {
      return false;
    }
  }
  return true;
}

bool lanes_agree(ExpPath path) {
  const bool eight = path == ExpPath::avx512;
  return processor_runs(path) && agrees_with_library(eight);
}

#endif

}  // namespace

bool exp_path_available(ExpPath path) {
  if (path == ExpPath::fastest || path == ExpPath::library) return true;
#ifdef STRATAFIT_GLIBC_EXP_LANES
  static const bool avx2 = lanes_agree(ExpPath::avx2);
  static const bool avx512 = lanes_agree(ExpPath::avx512);
  return path == ExpPath::avx512 ? avx512 : avx2;
#else
  return false;
#endif
}

void exp_in_place(std::span<double> x, ExpPath path) {
#ifdef STRATAFIT_GLIBC_EXP_LANES
  static const ExpPath fastest = exp_path_available(ExpPath::avx512) ? ExpPath::avx512
                                 : exp_path_available(ExpPath::avx2) ? ExpPath::avx2
                                                                     : ExpPath::library;
  if (path == ExpPath::fastest) path = fastest;
  if (path != ExpPath::library && exp_path_available(path)) {
    lanes_exp(x, path == ExpPath::avx512);
    return;
  }
#else
  (void)path;
#endif
  library_exp(x);
}
