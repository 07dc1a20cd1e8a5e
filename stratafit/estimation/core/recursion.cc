#include "stratafit/estimation/core/recursion.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "stratafit/estimation/core/batch_exp.h"

namespace {

// A level's sum is brought back to about 1 when it leaves [2^-64, 2^64]:
// wide enough that rescaling is rare, narrow enough that its derivatives,
// which are the sum times sums of predictors, stay in range.
constexpr double kRescaleAbove = 0x1p64;
constexpr double kRescaleBelow = 0x1p-64;

bool all_finite(const StratumDenominator& d, int n) {
  if (!std::isfinite(d.log_denominator) || !std::isfinite(d.first_log_weight)) return false;
  for (int r = 0; r < n; ++r) {
    if (!std::isfinite(d.gradient[r]) || !std::isfinite(d.first_sums[r])) return false;
  }
  for (int k = 0; k < n * (n + 1) / 2; ++k) {
    if (!std::isfinite(d.hessian[k])) return false;
  }
  return true;
}

// Multiplies a level (its sum, first and second derivatives) by 2^shift;
// exact unless a value falls below the normal range, where it no longer
// counts against the others.
void scale_level(double* level, int width, int shift) {
  for (int i = 0; i < width; ++i) level[i] = std::ldexp(level[i], shift);
}

// level k += f * (level k-1 extended by subject j), with xc the subject's
// centred predictors:
//   B_k        = B_k + f * B_p
//   B1_k[r]    = B1_k[r] + f * (B1_p[r] + xc_r * B_p)
//   B2_k[r,q]  = B2_k[r,q] + f * (((B2_p[r,q] + xc_r * B1_p[q]) + xc_q * B1_p[r])
//                                 + (xc_r * xc_q) * B_p)
// with r ascending and q = 0..r within r.
// T is a double, or a vector of them with one stratum to a lane.
template <class T>
[[gnu::always_inline]] inline void recursion_step(T* to, const T* from, const T* xc, int n,
                                                  const T& f) {
  const T bp = from[0];
  const T* b1p = from + 1;
  const T* b2p = from + 1 + n;
  T* b1 = to + 1;
  T* b2 = to + 1 + n;
  to[0] = to[0] + f * bp;
  for (int r = 0; r < n; ++r) b1[r] = b1[r] + f * (b1p[r] + xc[r] * bp);
  int k = 0;
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q, ++k) {
      b2[k] = b2[k] + f * (((b2p[k] + xc[r] * b1p[q]) + xc[q] * b1p[r]) + (xc[r] * xc[q]) * bp);
    }
  }
}

// The step onto level 1, whose level 0 is the empty set's: B_p = 1 with no
// derivatives. recursion_step's sums then reduce to these, exactly: f * 1
// is f, and a sum of zeros and a value v is 0.0 + v (which differs from v
// only for -0). Most strata of a registry are 1:M, where every step is
// this one, and the zeros cost as much as the sums.
template <class T>
[[gnu::always_inline]] inline void first_level_step(T* to, const T* xc, int n, const T& f) {
  T* b1 = to + 1;
  T* b2 = to + 1 + n;
  to[0] = to[0] + f;
  for (int r = 0; r < n; ++r) b1[r] = b1[r] + f * (0.0 + xc[r]);
  int k = 0;
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q, ++k) b2[k] = b2[k] + f * (0.0 + xc[r] * xc[q]);
  }
}

// The third sums B3[r,q,s] (r >= q >= s, packed: r(r+1)(r+2)/6 + q(q+1)/2 + s)
// follow the level's second sums: with B2[r,q] read as B2p(r, q),
//   B3_k[r,q,s] += f * (B3_p[r,q,s] + xc_r B2_p[q,s] + xc_q B2_p[r,s] + xc_s B2_p[r,q]
//                       + xc_r xc_q B1_p[s] + xc_r xc_s B1_p[q] + xc_q xc_s B1_p[r]
//                       + xc_r xc_q xc_s B_p)
void third_step(double* to, const double* from, const double* xc, int n, double f) {
  const double bp = from[0];
  const double* b1p = from + 1;
  const double* b2p = from + 1 + n;
  const double* b3p = b2p + n * (n + 1) / 2;
  double* b3 = to + 1 + n + n * (n + 1) / 2;
  const auto b2 = [b2p](int r, int q) { return b2p[r * (r + 1) / 2 + q]; };
  int k = 0;
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q) {
      const double rq = xc[r] * xc[q];
      for (int u = 0; u <= q; ++u, ++k) {
        const double second = (xc[r] * b2(q, u) + xc[q] * b2(r, u)) + xc[u] * b2(r, q);
        const double first = (rq * b1p[u] + (xc[r] * xc[u]) * b1p[q]) + (xc[q] * xc[u]) * b1p[r];
        b3[k] = b3[k] + f * (((b3p[k] + second) + first) + (rq * xc[u]) * bp);
      }
    }
  }
}

// The recursion over a stratum's subjects to the given order (2 or 3),
// into work.levels; fills out's centre, first_sums and first_log_weight
// and returns the top level (level m) with its power of two in `exponent`
// and the largest centred linear predictor in `top`, or null on failure
// (with the status in `status`).
const double* run_recursion(std::span<const double> rows, int t, int m, int n, const double* b,
                            int order, RecursionWork& work, StratumDenominator& out, int& exponent,
                            double& top, RecursionStatus& status) {
  status = RecursionStatus::overflow;
  out.log_denominator = 0;
  out.first_log_weight = 0;
  const int width = 1 + n + n * (n + 1) / 2 + (order == 3 ? n * (n + 1) * (n + 2) / 6 : 0);
  const auto at = [&](int j) { return rows.subspan(static_cast<std::size_t>(j) * n, n); };

  // The centre, and the first group's centred sums.
  for (int r = 0; r < n; ++r) {
    double sum = 0;
    for (int j = 0; j < t; ++j) sum = sum + at(j)[r];
    out.centre[r] = sum / t;
  }
  for (int r = 0; r < n; ++r) {
    double sum = 0;
    for (int j = 0; j < m; ++j) sum = sum + (at(j)[r] - out.centre[r]);
    out.first_sums[r] = sum;
    out.first_log_weight = out.first_log_weight + b[r] * sum;
  }

  // The centred linear predictors and the largest of them.
  std::array<double, kMaxTerms> xc{};
  const auto centred = [&](int j) {
    for (int r = 0; r < n; ++r) xc[r] = at(j)[r] - out.centre[r];
  };
  const auto linear_predictor = [&] {
    double eta = 0;
    for (int r = 0; r < n; ++r) eta = eta + b[r] * xc[r];
    return eta;
  };
  top = -HUGE_VAL;
  for (int j = 0; j < t; ++j) {
    centred(j);
    const double eta = linear_predictor();
    if (std::isnan(eta)) return nullptr;
    top = std::max(top, eta);
  }
  // The stratum's largest weight exp(top) is beyond the range.
  if (!(top <= std::log(DBL_MAX))) return nullptr;

  try {
    const std::size_t size = static_cast<std::size_t>(m + 1) * width;
    if (work.levels.size() < size) work.levels.resize(size);
    if (work.exponents.size() < static_cast<std::size_t>(m) + 1) work.exponents.resize(m + 1);
  } catch (const std::bad_alloc&) {
    status = RecursionStatus::no_memory;
    return nullptr;
  }
  std::fill(work.levels.begin(), work.levels.begin() + static_cast<std::ptrdiff_t>(m + 1) * width,
            0.0);
  std::fill(work.exponents.begin(), work.exponents.begin() + m + 1, 0);
  double* levels = work.levels.data();
  int* e = work.exponents.data();
  levels[0] = 1.0;  // B(0, j) = 1 with no derivatives

  for (int j = 0; j < t; ++j) {
    centred(j);
    const double w = std::exp(linear_predictor() - top);
    // Levels k > j + 1 are still 0; level j + 1 is reached for the first
    // time and starts at level j's scale.
    const int highest = std::min(j + 1, m);
    if (highest == j + 1) e[highest] = e[highest - 1];
    for (int k = highest; k >= 1; --k) {
      double* to = levels + static_cast<std::ptrdiff_t>(k) * width;
      const double* from = to - width;
      // Level k is brought to at least level k-1's scale, so that f <= w.
      if (e[k - 1] > e[k]) {
        scale_level(to, width, e[k] - e[k - 1]);
        e[k] = e[k - 1];
      }
      // Levels mostly share their scale, and ldexp by 0 is the identity.
      const int shift = e[k - 1] - e[k];
      const double f = shift == 0 ? w : std::ldexp(w, shift);
      // The third sums read the second sums of level k-1 before it moves.
      if (order == 3) third_step(to, from, xc.data(), n, f);
      if (k == 1 && order == 2) {
        first_level_step(to, xc.data(), n, f);
      } else {
        recursion_step(to, from, xc.data(), n, f);
      }
      const double sum = to[0];
      if (sum > 0 && (sum >= kRescaleAbove || sum < kRescaleBelow)) {
        const int g = std::ilogb(sum);
        scale_level(to, width, -g);
        e[k] += g;
      }
    }
  }
  exponent = e[m];
  status = RecursionStatus::ok;
  return levels + static_cast<std::ptrdiff_t>(m) * width;
}

// The stratum's terms from the recursion's top level B (with its power of
// two, 2^exponent, and the largest centred linear predictor `top`).
RecursionStatus finish_denominator(const double* top_level, int exponent, double top, int m, int n,
                                   StratumDenominator& out) {
  const double d = top_level[0];
  if (!(d > 0)) return RecursionStatus::overflow;
  // ln D = (ln B + e ln 2) + m top
  out.log_denominator = (std::log(d) + exponent * std::log(2.0)) + m * top;
  for (int r = 0; r < n; ++r) out.gradient[r] = top_level[1 + r] / d;
  int k = 0;
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q, ++k) {
      out.hessian[k] = top_level[1 + n + k] / d - out.gradient[r] * out.gradient[q];
    }
  }
  return all_finite(out, n) ? RecursionStatus::ok : RecursionStatus::overflow;
}

// The vector of unsigned integers as wide as V, for reading its bits.
template <class V>
struct LaneBits;
template <>
struct LaneBits<Lanes2> {
  typedef unsigned long long type __attribute__((vector_size(16)));
};
template <>
struct LaneBits<Lanes4> {
  typedef unsigned long long type __attribute__((vector_size(32)));
};
template <>
struct LaneBits<Lanes8> {
  typedef unsigned long long type __attribute__((vector_size(64)));
};

// Whether any lane of a comparison's result is true.
template <class M>
[[gnu::always_inline]] inline bool any_lane(const M& mask) {
  bool any = false;
  for (int l = 0; l < static_cast<int>(sizeof(M) / sizeof(mask[0])); ++l) any |= mask[l] != 0;
  return any;
}

// Multiplies lane l of a level by 2^shift, as scale_level does a stratum's.
template <class V>
[[gnu::always_inline]] inline void scale_lane(V* level, int width, int l, int shift) {
  for (int i = 0; i < width; ++i) level[i][l] = std::ldexp(level[i][l], shift);
}

// run_recursion and finish_denominator for the strata of a batch at once,
// one to each lane of V: every lane does exactly the operations, in the
// same order, of its stratum alone. What depends on a stratum's values (its
// largest predictor, the powers of two that keep a level in range) is held
// lane by lane.
template <class V>
[[gnu::always_inline]] inline RecursionStatus lane_recursion(const RecursionBatch& batch, int n,
                                                             const double* b,
                                                             RecursionLaneWork& work) {
  constexpr int L = lane_count<V>;
  const int t = batch.t;
  const int m = batch.m;
  const int width = 1 + n + n * (n + 1) / 2;
  const auto tn = static_cast<std::size_t>(t) * n;
  // The vectors start at the first 64-byte boundary of the bytes.
  const std::size_t bytes = (tn + t + static_cast<std::size_t>(m + 1) * width) * sizeof(V);
  try {
    if (work.bytes.size() < bytes + 64) work.bytes.resize(bytes + 64);
    if (work.exponents.size() < static_cast<std::size_t>(m + 1) * kMostLanes) {
      work.exponents.resize(static_cast<std::size_t>(m + 1) * kMostLanes);
    }
  } catch (const std::bad_alloc&) {
    return RecursionStatus::no_memory;
  }
  void* start = work.bytes.data();
  std::size_t space = work.bytes.size();
  V* xc = static_cast<V*>(std::align(64, bytes, start, space));  // subject j's terms at xc[j * n]
  V* eta = xc + tn;                                              // the centred linear predictors
  V* levels = eta + t;
  const V zero = {};
  // Arrays of vectors, not std::array: a template's layout would carry the
  // 16-byte alignment the vectors have outside these functions.
  V bv[kMaxTerms];
  for (int r = 0; r < n; ++r) set_lanes(bv[r], b[r]);

  // The subjects' terms with the strata across the lanes; lanes past
  // count repeat the last stratum.
  for (int l = 0; l < L; ++l) {
    const double* rows = batch.rows[std::min(l, batch.count - 1)];
    for (std::size_t i = 0; i < tn; ++i) xc[i][l] = rows[i];
  }
  // The centre, the centred terms and the first group's centred sums.
  V centre[kMaxTerms];
  V subjects;
  set_lanes(subjects, t);
  for (int r = 0; r < n; ++r) {
    V sum = zero;
    for (int j = 0; j < t; ++j) sum = sum + xc[j * n + r];
    centre[r] = sum / subjects;
  }
  for (int j = 0; j < t; ++j) {
    for (int r = 0; r < n; ++r) xc[j * n + r] = xc[j * n + r] - centre[r];
  }
  V first_sums[kMaxTerms];
  V first_log_weight = zero;
  for (int r = 0; r < n; ++r) {
    V sum = zero;
    for (int j = 0; j < m; ++j) sum = sum + xc[j * n + r];
    first_sums[r] = sum;
    first_log_weight = first_log_weight + bv[r] * sum;
  }
  // The linear predictors and each stratum's largest.
  // top = std::max(top, eta) lane by lane: eta where top < eta, else top.
  V top;
  set_lanes(top, -HUGE_VAL);
  bool any_nan = false;
  for (int j = 0; j < t; ++j) {
    V sum = zero;
    for (int r = 0; r < n; ++r) sum = sum + bv[r] * xc[j * n + r];
    eta[j] = sum;
    any_nan = any_nan || any_lane(sum != sum);
    top = top < sum ? sum : top;
  }
  if (any_nan) return RecursionStatus::overflow;
  for (int l = 0; l < L; ++l) {
    if (!(top[l] <= std::log(DBL_MAX))) return RecursionStatus::overflow;
  }

  std::fill(levels, levels + static_cast<std::ptrdiff_t>(m + 1) * width, zero);
  int* e = work.exponents.data();  // level k's power of two in lane l: e[k * kMostLanes + l]
  std::fill(e, e + static_cast<std::ptrdiff_t>(m + 1) * kMostLanes, 0);
  set_lanes(levels[0], 1.0);
  // The weights w_j = exp(eta_j - top), all before the recursion: the
  // calls of exp then run back to back.
  V* weight = eta;
  for (int j = 0; j < t; ++j) weight[j] = eta[j] - top;
  exp_in_place(std::span(reinterpret_cast<double*>(weight), static_cast<std::size_t>(t) * L));
  // Until some level is rescaled every power of two is 1, every level has
  // its neighbour's scale and f is w.
  bool rescaled = false;
  using U = typename LaneBits<V>::type;
  U low_bits;
  U range_bits;
  for (int l = 0; l < L; ++l) {
    low_bits[l] = std::bit_cast<unsigned long long>(kRescaleBelow);
    range_bits[l] = std::bit_cast<unsigned long long>(kRescaleAbove) - low_bits[l];
  }
  for (int j = 0; j < t; ++j) {
    const V& w = weight[j];
    const int highest = std::min(j + 1, m);
    if (highest == j + 1) {
      for (int l = 0; l < L; ++l) e[highest * kMostLanes + l] = e[(highest - 1) * kMostLanes + l];
    }
    for (int k = highest; k >= 1; --k) {
      V* to = levels + static_cast<std::ptrdiff_t>(k) * width;
      const V* from = to - width;
      int* ek = e + k * kMostLanes;
      const int* below = ek - kMostLanes;
      V f = w;
      for (int l = 0; rescaled && l < L; ++l) {
        if (below[l] > ek[l]) {
          scale_lane(to, width, l, ek[l] - below[l]);
          ek[l] = below[l];
        }
        const int shift = below[l] - ek[l];
        if (shift != 0) f[l] = std::ldexp(w[l], shift);
      }
      if (k == 1) {
        first_level_step(to, xc + static_cast<std::ptrdiff_t>(j) * n, n, f);
      } else {
        recursion_step(to, from, xc + static_cast<std::ptrdiff_t>(j) * n, n, f);
      }
      const V& sum = to[0];
      // Out of range or not: a lane's bits, read as an unsigned integer,
      // lie in [bits(2^-64), bits(2^64)) exactly when its sum is in range
      // (zero, negative and NaN sums fall outside too, and the exact test
      // below passes them over).
      U bits;
      std::memcpy(&bits, &sum, sizeof bits);
      if (!any_lane(bits - low_bits >= range_bits)) continue;
      for (int l = 0; l < L; ++l) {
        const double lane = to[0][l];
        if (lane > 0 && (lane >= kRescaleAbove || lane < kRescaleBelow)) {
          const int g = std::ilogb(lane);
          scale_lane(to, width, l, -g);
          ek[l] += g;
          rescaled = true;
        }
      }
    }
  }

  // finish_denominator's sums, lane by lane where they call the library.
  const V* top_level = levels + static_cast<std::ptrdiff_t>(m) * width;
  const V& d = top_level[0];
  for (int l = 0; l < batch.count; ++l) {
    if (!(d[l] > 0)) return RecursionStatus::overflow;
    StratumDenominator& out = *batch.out[l];
    out.log_denominator = (std::log(d[l]) + e[m * kMostLanes + l] * std::log(2.0)) + m * top[l];
    out.first_log_weight = first_log_weight[l];
  }
  V gradient[kMaxTerms];
  for (int r = 0; r < n; ++r) {
    gradient[r] = top_level[1 + r] / d;
    for (int l = 0; l < batch.count; ++l) {
      StratumDenominator& out = *batch.out[l];
      out.centre[r] = centre[r][l];
      out.first_sums[r] = first_sums[r][l];
      out.gradient[r] = gradient[r][l];
    }
  }
  for (int r = 0, k = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q, ++k) {
      const V h = top_level[1 + n + k] / d - gradient[r] * gradient[q];
      for (int l = 0; l < batch.count; ++l) batch.out[l]->hessian[k] = h[l];
    }
  }
  for (int l = 0; l < batch.count; ++l) {
    if (!all_finite(*batch.out[l], n)) return RecursionStatus::overflow;
  }
  return RecursionStatus::ok;
}

RecursionStatus lane_recursion_2(const RecursionBatch& batch, int n, const double* b,
                                 RecursionLaneWork& work) {
  return lane_recursion<Lanes2>(batch, n, b, work);
}

#ifdef STRATAFIT_VECTOR_PATHS
// Compiled for AVX2 or AVX-512F alone (no FMA), as the enumeration's are.
__attribute__((target("avx2"))) RecursionStatus lane_recursion_4(const RecursionBatch& batch, int n,
                                                                 const double* b,
                                                                 RecursionLaneWork& work) {
  return lane_recursion<Lanes4>(batch, n, b, work);
}

__attribute__((target("avx512f"))) RecursionStatus lane_recursion_8(const RecursionBatch& batch,
                                                                    int n, const double* b,
                                                                    RecursionLaneWork& work) {
  return lane_recursion<Lanes8>(batch, n, b, work);
}
#endif

}  // namespace

RecursionStatus stratum_denominator(std::span<const double> rows, int t, int m, int n,
                                    const double* b, RecursionWork& work, StratumDenominator& out) {
  int exponent = 0;
  double top = 0;
  RecursionStatus status = RecursionStatus::ok;
  const double* top_level = run_recursion(rows, t, m, n, b, 2, work, out, exponent, top, status);
  if (top_level == nullptr) return status;
  return finish_denominator(top_level, exponent, top, m, n, out);
}

RecursionStatus stratum_denominators(const RecursionBatch& batch, int n, const double* b, int lanes,
                                     RecursionLaneWork& work) {
#ifdef STRATAFIT_VECTOR_PATHS
  if (lanes == lane_count<Lanes8>) return lane_recursion_8(batch, n, b, work);
  if (lanes == lane_count<Lanes4>) return lane_recursion_4(batch, n, b, work);
#endif
  (void)lanes;
  return lane_recursion_2(batch, n, b, work);
}

RecursionStatus stratum_third_moments(std::span<const double> rows, int t, int m, int n,
                                      const double* b, RecursionWork& work, StratumDenominator& out,
                                      std::vector<double>& third) {
  int exponent = 0;
  double top = 0;
  RecursionStatus status = RecursionStatus::ok;
  const double* top_level = run_recursion(rows, t, m, n, b, 3, work, out, exponent, top, status);
  if (top_level == nullptr) return status;
  const double d = top_level[0];
  if (!(d > 0)) return RecursionStatus::overflow;
  out.log_denominator = (std::log(d) + exponent * std::log(2.0)) + m * top;
  const double* mean = out.gradient.data();
  for (int r = 0; r < n; ++r) out.gradient[r] = top_level[1 + r] / d;
  // The second and third moments about the origin of the centred sums,
  // then about their mean.
  const double* raw2 = top_level + 1 + n;
  const double* raw3 = raw2 + n * (n + 1) / 2;
  const auto e2 = [&](int r, int q) { return raw2[r * (r + 1) / 2 + q] / d; };
  int k = 0;
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q, ++k) out.hessian[k] = e2(r, q) - mean[r] * mean[q];
  }
  try {
    third.assign(static_cast<std::size_t>(n) * (n + 1) * (n + 2) / 6, 0.0);
  } catch (const std::bad_alloc&) {
    return RecursionStatus::no_memory;
  }
  k = 0;
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q) {
      for (int u = 0; u <= q; ++u, ++k) {
        const double about_origin = raw3[k] / d;
        const double cross = (mean[r] * e2(q, u) + mean[q] * e2(r, u)) + mean[u] * e2(r, q);
        third[k] = (about_origin - cross) + 2 * ((mean[r] * mean[q]) * mean[u]);
      }
    }
  }
  for (const double v : third) {
    if (!std::isfinite(v)) return RecursionStatus::overflow;
  }
  return all_finite(out, n) ? RecursionStatus::ok : RecursionStatus::overflow;
}
