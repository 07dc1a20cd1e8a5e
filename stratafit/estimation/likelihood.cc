#include "stratafit/estimation/likelihood.h"

#include <cfloat>
#include <cmath>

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

}  // namespace

EvaluationStatus evaluate_likelihood(const StrataView& data, int n, const double* b,
                                     Evaluation& result) {
  result.log_likelihood = 0;
  result.score.fill(0);
  result.information.fill(0);
  double& L = result.log_likelihood;
  double* U = result.score.data();
  double* info = result.information.data();

  // Working values of one stratum; the subset sums s, the moments
  // M1 = sum of w s and M2 = sum of w s s'. M2 is held by rows, each row
  // padded to an even length so that its update runs in pairs; the pad
  // columns (s beyond n is 0) are never read.
  std::array<double, 22> s;
  std::array<double, 20> m1;
  std::array<double, 220> m2;
  SubsetState state;

  int offset = 0;
  for (int i = 0; i < data.strata; ++i) {
    const int m = data.first[i];
    const int t = m + data.second[i];
    const int off = offset;
    offset += t;
    if (m * data.second[i] == 0) continue;

    double d_sum = 0;
    double eta = 0;
    s.fill(0);
    m1.fill(0);
    m2.fill(0);
    bool first_done = false;
    start_subsets(state, m, t);

    // The first subset is the first group: predictor outer, subject inner.
    for (int r = 0; r < n; ++r) {
      for (int j = 0; j < m; ++j) {
        const double v = data.x[(off + j) * n + r];
        s[r] = s[r] + v;
        eta = eta + v * b[r];
      }
    }

    for (;;) {
      const double w = std::exp(eta);
      // exp overflows above ln(DBL_MAX); the test also catches a NaN.
      if (!(w <= DBL_MAX)) return EvaluationStatus::overflow;
      d_sum = d_sum + w;
      if (!first_done) {
        // D is the first group's weight here: this adds ln w(F).
        L = L + std::log(d_sum);
        for (int r = 0; r < n; ++r) U[r] = U[r] + s[r];
        first_done = true;
      }
      double* m2_row = m2.data();
      for (int r = 0; r < n; ++r) {
        m1[r] = m1[r] + s[r] * w;
        const double sr = s[r];
        const int len = (r + 2) & ~1;
        for (int q = 0; q < len; q += 2) {
          m2_row[q] = m2_row[q] + (sr * s[q]) * w;
          m2_row[q + 1] = m2_row[q + 1] + (sr * s[q + 1]) * w;
        }
        m2_row += len;
      }

      int x_pos = 0;
      int y_pos = 0;
      if (!next_subset(state, x_pos, y_pos)) break;
      // Position p is subject off + t - p + 1 (1-based): reverse order.
      const double* in = data.x + (off + t - x_pos) * n;
      const double* out = data.x + (off + t - y_pos) * n;
      for (int r = 0; r < n; ++r) {
        const double d = in[r] - out[r];
        s[r] = s[r] + d;
        eta = eta + b[r] * d;
      }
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
      m2_row += (r + 2) & ~1;
    }
  }
  // A first-group weight that underflowed, or moments beyond the range,
  // would leave infinities or NaNs: none of them is a result.
  return all_finite(result, n) ? EvaluationStatus::ok : EvaluationStatus::overflow;
}
