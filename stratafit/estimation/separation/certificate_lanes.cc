/*
 * Sums the certificate's untilted first pass for a batch of 1:M strata at once, one stratum per
 * vector lane. first_pass_lanes checks the batch and calls the instantiation of the one template
 * whose width first_pass_width picks, so a batch holds at most that many strata. Each
 * instantiation copies the strata's values into a reusable aligned buffer, forms centred linear
 * predictors and weights, and writes each lane's per-term sum and rounding bound.
 */
#include "stratafit/estimation/separation/certificate_lanes.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/batch_exp.h"

namespace {

// The certificate's pass for one stratum, written out for a 1:M stratum
// with no tilt: the tilt's terms are exact zeros there, so each pair's
// factor (1 + tilt_i - tilt_j) is 1 and the sums reduce to
//   sum_j  += (q x_case - (Q/P) sum_c p_c x_c) + 0
//   bound_j += |q x_case| + (Q/P) sum_c |p_c x_c|
// (the + 0 is the tilt's part, which turns a -0 into +0).
template <class V>
[[gnu::always_inline]] inline bool first_pass(const FirstPassTerms& in, const FirstPassBatch& batch,
                                              FirstPassWork& work, FirstPassSums& out) {
  constexpr int L = lane_count<V>;
  const int t = batch.t;
  const int nt = in.nt;
  const std::size_t k = in.kept.size();
  // The buffer holds every lane's t * nt term values, then t linear predictors.
  const std::size_t values = static_cast<std::size_t>(t) * static_cast<std::size_t>(nt);
  const std::size_t bytes = (values + static_cast<std::size_t>(t)) * sizeof(V);
  try {
    // The buffer only grows, so later batches reuse it; the 64 spare bytes let std::align move the
    // start to a 64-byte boundary.
    if (work.bytes.size() < bytes + 64) work.bytes.resize(bytes + 64);
    out.sum.assign(static_cast<std::size_t>(L) * k, 0.0);
    out.bound.assign(static_cast<std::size_t>(L) * k, 0.0);
    out.differs.assign(k, 0);
  } catch (const std::bad_alloc&) {
    // An allocation failure declines the batch rather than throwing.
    return false;
  }
  void* start = work.bytes.data();
  std::size_t space = work.bytes.size();
  V* x =
      static_cast<V*>(std::align(64, bytes, start, space));  // subject i's term r at x[i * nt + r]
  V* eta = x + values;
  // Lanes past batch.count repeat the last stratum, so the spare lanes compute on real values and
  // cannot decline the batch; their outputs are never read.
  for (int l = 0; l < L; ++l) {
    const double* rows =
        in.x.data() +
        static_cast<std::size_t>(batch.first[l < batch.count ? l : batch.count - 1]) * nt;
    for (std::size_t i = 0; i < values; ++i) x[i][l] = rows[i];
  }
  const V zero = {};
  // Each term's mean over the stratum.
  V centre[kMaxTerms];
  V subjects;
  set_lanes(subjects, static_cast<double>(t));
  for (int r = 0; r < nt; ++r) {
    V sum = zero;
    for (int i = 0; i < t; ++i) sum = sum + x[i * nt + r];
    centre[r] = sum / subjects;
  }
  // The centred linear predictors and the largest.
  V top;
  set_lanes(top, -std::numeric_limits<double>::infinity());
  for (int i = 0; i < t; ++i) {
    V e = zero;
    for (int r = 0; r < nt; ++r) {
      // Skipping zero estimates keeps each lane's additions in the same order as the scalar pass.
      if (in.b[r] == 0) continue;
      V br;
      set_lanes(br, in.b[r]);
      e = e + br * (x[i * nt + r] - centre[r]);
    }
    for (int l = 0; l < L; ++l) {
      // Any lane not finite declines the whole batch; the caller then redoes every stratum one at
      // a time.
      if (!std::isfinite(e[l])) return false;
    }
    eta[i] = e;
    top = top < e ? e : top;
  }
  // Shifting by the lane's largest predictor makes the largest exponential exp(0) = 1, so none can
  // overflow.
  for (int i = 0; i < t; ++i) eta[i] = eta[i] - top;
  exp_in_place(std::span(reinterpret_cast<double*>(eta), static_cast<std::size_t>(t) * L));
  // The case is out of the case set when a control is in it.
  V controls = zero;
  for (int i = 1; i < t; ++i) controls = controls + eta[i];
  const V total = eta[0] + controls;
  V* w = eta;  // the weights in place of the exponentials
  w[0] = controls / total;
  for (int i = 1; i < t; ++i) w[i] = eta[i] / total;
  for (int i = 0; i < t; ++i) {
    for (int l = 0; l < L; ++l) {
      const double v = w[i][l];
      // The scalar path zeroes a weight below the floor, or fails when there is no floor; the
      // lanes cannot zero a subject, so such a weight declines the batch.
      if (!(v >= 0) || !std::isfinite(v) || v < in.floor || v == 0) return false;
    }
  }
  // Starting from zero repeats the scalar sums, which begin at 0, so each lane rounds the same
  // way.
  const V q = zero + w[0];
  V p = zero;
  for (int i = 1; i < t; ++i) p = p + w[i];
  const V ratio = q / p;
  for (std::size_t j = 0; j < k; ++j) {
    const int r = in.kept[j];
    V scale;
    set_lanes(scale, in.scale[j]);
    const V case_x = (x[r] - centre[r]) / scale;
    const V case_wx = w[0] * case_x;
    const V qx = zero + case_wx;
    // This is the case's term of the bound: |q x| times (1 + |tilt| + Tp/P), which is 1 without
    // tilt.
    V size = zero + (case_wx < zero ? -case_wx : case_wx);
    V px = zero;
    bool differs = false;
    V last = case_x;
    for (int a = 1; a < t; ++a) {
      const V xa = (x[a * nt + r] - centre[r]) / scale;
      // Only real lanes count; with every weight positive, comparing each control with the subject
      // before it finds any two values in a stratum.
      for (int l = 0; l < batch.count; ++l) differs = differs || xa[l] != last[l];
      last = xa;
      const V wx = w[a] * xa;
      px = px + wx;
      // For a control the scalar factor is ratio + ratio * 0 + 0, which equals ratio exactly.
      size = size + (wx < zero ? -wx : wx) * ratio;
    }
    const V sum = (qx - ratio * px) + zero;
    for (int l = 0; l < L; ++l) {
      out.sum[static_cast<std::size_t>(l) * k + j] = sum[l];
      out.bound[static_cast<std::size_t>(l) * k + j] = size[l];
    }
    // differs[j] is one flag for the whole batch, set where term j varies in any of its strata.
    out.differs[j] = differs ? 1 : 0;
  }
  return true;
}

bool first_pass_2(const FirstPassTerms& in, const FirstPassBatch& batch, FirstPassWork& work,
                  FirstPassSums& out) {
  return first_pass<Lanes2>(in, batch, work, out);
}

#ifdef STRATAFIT_VECTOR_PATHS
__attribute__((target("avx2"))) bool first_pass_4(const FirstPassTerms& in,
                                                  const FirstPassBatch& batch, FirstPassWork& work,
                                                  FirstPassSums& out) {
  return first_pass<Lanes4>(in, batch, work, out);
}

__attribute__((target("avx512f"))) bool first_pass_8(const FirstPassTerms& in,
                                                     const FirstPassBatch& batch,
                                                     FirstPassWork& work, FirstPassSums& out) {
  return first_pass<Lanes8>(in, batch, work, out);
}
#endif

}  // namespace

// The widest lane type the processor runs when the vector paths are built in, otherwise two lanes.
int first_pass_width() {
#ifdef STRATAFIT_VECTOR_PATHS
  if (processor_has_avx512()) return lane_count<Lanes8>;
  if (processor_has_avx2()) return lane_count<Lanes4>;
#endif
  return lane_count<Lanes2>;
}

bool first_pass_lanes(const FirstPassTerms& terms, const FirstPassBatch& batch, FirstPassWork& work,
                      FirstPassSums& sums) {
  // An empty batch, a stratum with no control (t < 2), or more terms than centre holds declines
  // the batch.
  if (batch.count <= 0 || batch.t < 2 || terms.nt > kMaxTerms) return false;
#ifdef STRATAFIT_VECTOR_PATHS
  // The width is read again here, so the dispatch matches the batch size the caller chose.
  const int width = first_pass_width();
  if (width == lane_count<Lanes8>) return first_pass_8(terms, batch, work, sums);
  if (width == lane_count<Lanes4>) return first_pass_4(terms, batch, work, sums);
#endif
  return first_pass_2(terms, batch, work, sums);
}
