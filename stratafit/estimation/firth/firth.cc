#include "stratafit/estimation/firth/firth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>

#include "stratafit/estimation/core/linalg.h"
#include "stratafit/estimation/core/recursion.h"

namespace {

// The stored sums are limited to this many doubles (256 MB).
constexpr long long kSumBudget = 32LL << 20;
constexpr int kIterationLimit = 300;
// Steps and scores are measured in each term's own scale (the largest
// size of its case-set sums), so that a term in units of 1E10 converges as
// one in units of 1: a coefficient times its scale is a log odds ratio.
// No step moves a linear predictor by more than kMaxStep per term.
constexpr double kMaxStep = 2.0;
// A fit has converged when its scaled step is at most kStepTolerance
// (relative to the scaled coefficients' size) and its scaled penalized
// score at most kScoreTolerance; or, when no step along the score raises
// l* any more, when the scaled score is at most kNoiseScore: l* has
// reached its rounding noise. That noise grows with the number of strata
// (l* is a sum over them), and so does the score where it is reached,
// while Newton's step there stays near the square root of the machine
// precision: a Newton step of at most kNoiseStep that l* cannot confirm
// is taken as it stands, and the fit has converged.
constexpr double kStepTolerance = 1e-10;
constexpr double kScoreTolerance = 1e-7;
constexpr double kNoiseScore = 1e-5;
constexpr double kNoiseStep = 1e-6;
// How far a profile limit is sought, in the term's scale: beyond this
// distance from the estimate the limit is taken as infinite.
constexpr double kFarthest = 1000;

using Vector = std::vector<double>;

double max_abs(const Vector& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// One pass over the case sets: log likelihood, score, information and,
// when asked, the third central moments summed over the strata.
struct Moments {
  bool finite = true;
  double log_likelihood = 0;
  Vector score;        // K
  Vector information;  // K x K
  Vector third;        // K x K x K, or empty
};

// Adds a stratum summed by recursion: the first group of its rows is its
// cases, so its terms are those of the likelihood. The information and
// the third moments are kept in the upper triangle (r <= q <= u) as the
// listed strata keep them. False when a weight is beyond the range.
bool add_recursion_stratum(const FirthStratum& s, const Vector& b, bool third, RecursionWork& work,
                           StratumDenominator& d, Vector& skew, Moments& out) {
  const int k = static_cast<int>(b.size());
  const std::span<const double> rows(s.rows);
  const RecursionStatus status =
      third ? stratum_third_moments(rows, s.subjects, s.cases, k, b.data(), work, d, skew)
            : stratum_denominator(rows, s.subjects, s.cases, k, b.data(), work, d);
  if (status != RecursionStatus::ok) return false;
  out.log_likelihood += d.first_log_weight - d.log_denominator;
  for (int r = 0; r < k; ++r) {
    out.score[r] += d.first_sums[r] - d.gradient[r];
    for (int q = r; q < k; ++q) out.information[r * k + q] += d.hessian[q * (q + 1) / 2 + r];
  }
  if (third) {
    // skew holds u <= q <= r at r(r+1)(r+2)/6 + q(q+1)/2 + u.
    for (int u = 0; u < k; ++u) {
      for (int q = u; q < k; ++q) {
        for (int r = q; r < k; ++r) {
          out.third[(static_cast<std::size_t>(u) * k + q) * k + r] +=
              skew[static_cast<std::size_t>(r) * (r + 1) * (r + 2) / 6 + q * (q + 1) / 2 + u];
        }
      }
    }
  }
  return true;
}

Moments moments(const FirthData& data, const Vector& b, bool third) {
  const int k = static_cast<int>(data.kept.size());
  Moments out;
  out.score.assign(k, 0.0);
  out.information.assign(static_cast<std::size_t>(k) * k, 0.0);
  if (third) out.third.assign(static_cast<std::size_t>(k) * k * k, 0.0);
  Vector e;
  Vector w;
  Vector mu(k);
  Vector y(k);
  Vector info(static_cast<std::size_t>(k) * k);
  Vector skew(third ? static_cast<std::size_t>(k) * k * k : 0);
  RecursionWork work;
  StratumDenominator denominator;
  Vector recursion_skew;
  for (const FirthStratum& s : data.strata) {
    if (s.subjects > 0) {
      if (!add_recursion_stratum(s, b, third, work, denominator, recursion_skew, out)) {
        out.finite = false;
        return out;
      }
      continue;
    }
    e.assign(s.sets, 0.0);
    double largest = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < s.sets; ++i) {
      double sum = 0;
      for (int r = 0; r < k; ++r) sum += b[r] * s.sums[static_cast<std::size_t>(i) * k + r];
      e[i] = sum;
      largest = std::max(largest, sum);
    }
    if (!std::isfinite(largest)) {
      out.finite = false;
      return out;
    }
    w.assign(s.sets, 0.0);
    double total = 0;
    for (int i = 0; i < s.sets; ++i) {
      w[i] = s.counts[i] * std::exp(e[i] - largest);
      total += w[i];
    }
    out.log_likelihood -= largest + std::log(total);
    for (int i = 0; i < s.sets; ++i) w[i] /= total;
    std::fill(mu.begin(), mu.end(), 0.0);
    for (int i = 0; i < s.sets; ++i) {
      for (int r = 0; r < k; ++r) mu[r] += w[i] * s.sums[static_cast<std::size_t>(i) * k + r];
    }
    std::fill(info.begin(), info.end(), 0.0);
    std::fill(skew.begin(), skew.end(), 0.0);
    for (int i = 0; i < s.sets; ++i) {
      for (int r = 0; r < k; ++r) y[r] = s.sums[static_cast<std::size_t>(i) * k + r] - mu[r];
      for (int r = 0; r < k; ++r) {
        const double wr = w[i] * y[r];
        for (int q = r; q < k; ++q) {
          const double wrq = wr * y[q];
          info[r * k + q] += wrq;
          if (third) {
            for (int t = q; t < k; ++t)
              skew[(static_cast<std::size_t>(r) * k + q) * k + t] += wrq * y[t];
          }
        }
      }
    }
    for (int r = 0; r < k; ++r) {
      out.score[r] -= mu[r];
      for (int q = r; q < k; ++q) out.information[r * k + q] += info[r * k + q];
    }
    if (third) {
      for (std::size_t i = 0; i < skew.size(); ++i) out.third[i] += skew[i];
    }
  }
  // The lower halves from the upper ones.
  for (int r = 0; r < k; ++r) {
    for (int q = 0; q < r; ++q) out.information[r * k + q] = out.information[q * k + r];
  }
  if (third) {
    for (int r = 0; r < k; ++r) {
      for (int q = 0; q < k; ++q) {
        for (int t = 0; t < k; ++t) {
          int i[3] = {r, q, t};
          std::sort(i, i + 3);
          out.third[(static_cast<std::size_t>(r) * k + q) * k + t] =
              out.third[(static_cast<std::size_t>(i[0]) * k + i[1]) * k + i[2]];
        }
      }
    }
  }
  out.finite = std::isfinite(out.log_likelihood);
  return out;
}

struct Point {
  Vector b;
  PenalizedValue value;
};

struct Maximum {
  bool converged = false;
  Point point;
};

// Minus the second derivatives of l* over the free coordinates, by
// forward differences of the penalized score, made symmetric. Empty
// entries (NaN) when a shifted point cannot be evaluated.
Vector curvature(const FirthData& data, const Point& p, const std::vector<int>& free) {
  const int f = static_cast<int>(free.size());
  Vector h(static_cast<std::size_t>(f) * f, std::numeric_limits<double>::quiet_NaN());
  for (int j = 0; j < f; ++j) {
    Vector b = p.b;
    const double step = 1e-6 * (std::fabs(b[free[j]]) + 1 / data.scale[free[j]]);
    b[free[j]] += step;
    const PenalizedValue shifted = evaluate_penalized(data, b);
    if (!shifted.finite) return h;
    for (int i = 0; i < f; ++i)
      h[i * f + j] = -(shifted.score[free[i]] - p.value.score[free[i]]) / step;
  }
  for (int i = 0; i < f; ++i) {
    for (int j = 0; j < i; ++j) {
      const double mean = (h[i * f + j] + h[j * f + i]) / 2;
      h[i * f + j] = mean;
      h[j * f + i] = mean;
    }
  }
  return h;
}

// Maximises l* over the coordinates not fixed, from `start`.
Maximum maximise(const FirthData& data, const Vector& start, const std::vector<bool>& fixed) {
  const int k = static_cast<int>(data.kept.size());
  std::vector<int> free;
  for (int r = 0; r < k; ++r) {
    if (!fixed[r]) free.push_back(r);
  }
  const int f = static_cast<int>(free.size());
  Maximum result;
  Point p{start, evaluate_penalized(data, start)};
  if (!p.value.finite) return result;
  for (int iteration = 0; iteration < kIterationLimit; ++iteration) {
    if (f == 0) {
      result.converged = true;
      break;
    }
    Vector u(f);
    for (int i = 0; i < f; ++i) u[i] = p.value.score[free[i]];
    // Newton's step on l*, its second derivatives from differences of the
    // penalized score; where they are not negative definite (far from a
    // maximum), the Fisher-scoring step with I.
    std::optional<CholeskyFactor> factor = cholesky(curvature(data, p, free), f);
    const bool newton = factor.has_value();
    if (!factor) {
      Vector sub(static_cast<std::size_t>(f) * f);
      for (int i = 0; i < f; ++i) {
        for (int j = 0; j < f; ++j) sub[i * f + j] = p.value.information[free[i] * k + free[j]];
      }
      factor = cholesky(sub, f);
      if (!factor) break;
    }
    Vector delta = solve(*factor, u);
    double step = 0;
    double score = 0;
    double size = 0;
    for (int i = 0; i < f; ++i) {
      const double scale = data.scale[free[i]];
      step = std::max(step, std::fabs(delta[i]) * scale);
      score = std::max(score, std::fabs(u[i]) / scale);
      size = std::max(size, std::fabs(p.b[free[i]]) * scale);
    }
    if (step <= kStepTolerance * (1 + size) && score <= kScoreTolerance) {
      result.converged = true;
      break;
    }
    if (step > kMaxStep) {
      for (double& d : delta) d *= kMaxStep / step;
    }
    const Vector full = delta;
    bool accepted = false;
    for (int halving = 0; halving < 60 && !accepted; ++halving) {
      Vector b = p.b;
      bool moved = false;
      for (int i = 0; i < f; ++i) {
        b[free[i]] = p.b[free[i]] + delta[i];
        moved = moved || b[free[i]] != p.b[free[i]];
      }
      if (!moved) break;
      PenalizedValue v = evaluate_penalized(data, b);
      if (v.finite && v.penalized >= p.value.penalized) {
        p = Point{b, std::move(v)};
        accepted = true;
      }
      for (double& d : delta) d /= 2;
    }
    if (!accepted) {
      result.converged = score <= kNoiseScore;
      if (!result.converged && newton && step <= kNoiseStep * (1 + size)) {
        Vector b = p.b;
        for (int i = 0; i < f; ++i) b[free[i]] += full[i];
        PenalizedValue v = evaluate_penalized(data, b);
        if (v.finite) {
          p = Point{b, std::move(v)};
          result.converged = true;
        }
      }
      break;
    }
  }
  result.point = std::move(p);
  return result;
}

// The highest converged maximum over the starts.
Maximum best_of(const FirthData& data, const std::vector<Vector>& starts,
                const std::vector<bool>& fixed) {
  Maximum best;
  for (const Vector& start : starts) {
    Maximum m = maximise(data, start, fixed);
    if (!m.converged) continue;
    if (!best.converged || m.point.value.penalized > best.point.value.penalized)
      best = std::move(m);
  }
  return best;
}

// The starts of a cold refit at b_j = c: the estimate, and 0, each with
// b_j = c. Where every term is infinite without the penalty, l* at a fixed
// b_j can have a second maximum on a lower branch, which a start from the
// estimate can reach while the start from 0 finds the higher one.
std::vector<Vector> cold_starts(const Vector& estimate, int j, double c) {
  Vector e = estimate;
  e[j] = c;
  Vector zero(estimate.size(), 0.0);
  zero[j] = c;
  return {e, zero};
}

// The profile of term j: the most l* with b_j = c, from a warm start and,
// when asked, from the cold starts.
struct Profile {
  const FirthData& data;
  int j;
  const Vector& estimate;
  std::vector<bool> fixed;
  Vector warm;

  Maximum at(double c, bool cold) {
    std::vector<Vector> starts;
    Vector w = warm;
    w[j] = c;
    starts.push_back(w);
    if (cold) {
      for (Vector& start : cold_starts(estimate, j, c)) starts.push_back(std::move(start));
    }
    Maximum m = best_of(data, starts, fixed);
    // A warm refit that fails gets the cold starts before the limit is
    // given up.
    if (!m.converged && !cold) m = best_of(data, cold_starts(estimate, j, c), fixed);
    if (m.converged) warm = m.point.b;
    return m;
  }
};

// The limit of term j on the side `side` (+1 upper, -1 lower): where
// l*_profile(c) = target. NaN when a constrained fit fails.
double profile_limit(const FirthData& data, int j, const Point& hat, double se, double target,
                     double side, bool cold) {
  std::vector<bool> fixed(data.kept.size(), false);
  fixed[j] = true;
  Profile profile{data, j, hat.b, fixed, hat.b};
  const double b0 = hat.b[j];
  double inside = b0;  // l* above the target
  double f_inside = hat.value.penalized - target;
  const double scale = data.scale[j];
  double h = se > 0 && std::isfinite(se) ? se : 1 / scale;
  double outside = 0;
  double f_outside = 0;
  for (;;) {
    const double c = b0 + side * h;
    const Maximum m = profile.at(c, cold);
    if (!m.converged) return std::numeric_limits<double>::quiet_NaN();
    const double f = m.point.value.penalized - target;
    if (f < 0) {
      outside = c;
      f_outside = f;
      break;
    }
    inside = c;
    f_inside = f;
    if (h * scale > kFarthest) return side * std::numeric_limits<double>::infinity();
    h *= 2;
  }
  // Illinois regula falsi between the two; warm starts from the last point.
  int kept_side = 0;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double c = outside - f_outside * (outside - inside) / (f_outside - f_inside);
    const Maximum m = profile.at(c, cold);
    if (!m.converged) return std::numeric_limits<double>::quiet_NaN();
    const double f = m.point.value.penalized - target;
    if (f == 0) return c;
    if (f > 0) {
      inside = c;
      f_inside = f;
      if (kept_side == 1) f_outside /= 2;
      kept_side = 1;
    } else {
      outside = c;
      f_outside = f;
      if (kept_side == -1) f_inside /= 2;
      kept_side = -1;
    }
    if (std::fabs(outside - inside) * scale <= 1e-10 * (1 + std::fabs(c) * scale)) break;
  }
  return (inside + outside) / 2;
}

// A stratum for the recursion: its subjects' kept terms, the cases first,
// each group in its stored order.
FirthStratum recursion_stratum(const StrataView& view, const StratumRange& range, int nt,
                               const std::vector<int>& kept, int case_begin, int cases) {
  FirthStratum s;
  s.subjects = range.size;
  s.cases = cases;
  const int k = static_cast<int>(kept.size());
  s.rows.reserve(static_cast<std::size_t>(range.size) * k);
  const auto add = [&](int a) {
    for (int r = 0; r < k; ++r)
      s.rows.push_back(view.x[static_cast<std::size_t>(range.offset + a) * nt + kept[r]]);
  };
  for (int a = case_begin; a < case_begin + cases; ++a) add(a);
  for (int a = 0; a < range.size; ++a) {
    if (a < case_begin || a >= case_begin + cases) add(a);
  }
  return s;
}

// The largest size of s(A) - s(cases) over the case sets A of a stratum
// for the recursion, term by term: the cases' sum against the sums of the
// largest and of the smallest values.
void scale_by_extremes(const FirthStratum& s, Vector& scale) {
  const int k = static_cast<int>(scale.size());
  Vector column(s.subjects);
  for (int r = 0; r < k; ++r) {
    double observed = 0;
    for (int a = 0; a < s.subjects; ++a) {
      column[a] = s.rows[static_cast<std::size_t>(a) * k + r];
      if (a < s.cases) observed += column[a];
    }
    std::sort(column.begin(), column.end());
    double low = 0;
    double high = 0;
    for (int a = 0; a < s.cases; ++a) {
      low += column[a];
      high += column[s.subjects - 1 - a];
    }
    scale[r] = std::max({scale[r], std::fabs(high - observed), std::fabs(observed - low)});
  }
}

}  // namespace

FirthPrepared prepare_firth(const StrataView& view, int nt, bool cases_second,
                            const std::array<bool, kMaxTerms>& left_out, int max_subjects) {
  FirthPrepared out;
  FirthData& d = out.data;
  d.terms = nt;
  for (int r = 0; r < nt; ++r) {
    if (!left_out[r]) d.kept.push_back(r);
  }
  const int k = static_cast<int>(d.kept.size());
  d.scale.assign(k, 0.0);
  long long stored = 0;
  for (const StratumRange range : stratum_ranges(view)) {
    const int m = range.first;
    const int t = range.size;
    const int off = range.offset;
    if (m == 0 || m == t) continue;
    if (t > max_subjects) {
      out.status = FirthStatus::too_large;
      return out;
    }
    const int cases = cases_second ? t - m : m;
    const int case_begin = cases_second ? m : 0;
    if (t > kMaxSubjectsPerStratum) {
      d.strata.push_back(recursion_stratum(view, range, nt, d.kept, case_begin, cases));
      scale_by_extremes(d.strata.back(), d.scale);
      continue;
    }
    // Every subset is visited: refuse before the count outgrows the budget.
    const double subsets = case_set_count(t, cases);
    if (static_cast<double>(stored) + subsets * (k + 1) > static_cast<double>(kSumBudget)) {
      out.status = FirthStatus::too_many_sets;
      return out;
    }
    const std::span<const double> rows =
        view.x.subspan(static_cast<std::size_t>(off) * nt, static_cast<std::size_t>(t) * nt);
    PooledCaseSets sets = pool_case_sets(rows, t, nt, d.kept, case_begin, cases);
    stored += static_cast<long long>(sets.sets) * (k + 1);
    if (stored > kSumBudget) {
      out.status = FirthStatus::too_many_sets;
      return out;
    }
    for (std::size_t i = 0; i < sets.sums.size(); ++i) {
      const std::size_t r = i % static_cast<std::size_t>(k);
      d.scale[r] = std::max(d.scale[r], std::fabs(sets.sums[i]));
    }
    FirthStratum stratum;
    stratum.sets = sets.sets;
    stratum.sums = std::move(sets.sums);
    stratum.counts = std::move(sets.counts);
    d.strata.push_back(std::move(stratum));
  }
  for (double& v : d.scale) {
    if (!(v > 0) || !std::isfinite(v)) v = 1;
  }
  return out;
}

PenalizedValue evaluate_penalized(const FirthData& data, const std::vector<double>& b) {
  const int k = static_cast<int>(data.kept.size());
  PenalizedValue value;
  Moments m = moments(data, b, true);
  if (!m.finite) return value;
  const std::optional<CholeskyFactor> factor = cholesky(m.information, k);
  if (!factor) return value;
  const double log_det = half_log_determinant(*factor);  // half of log det I
  const Vector inv = inverse(*factor);
  value.log_likelihood = m.log_likelihood;
  value.penalized = m.log_likelihood + log_det;
  value.score = m.score;
  for (int t = 0; t < k; ++t) {
    double trace = 0;
    for (int r = 0; r < k; ++r) {
      for (int q = 0; q < k; ++q)
        trace += inv[r * k + q] * m.third[(static_cast<std::size_t>(r) * k + q) * k + t];
    }
    value.score[t] += trace / 2;
  }
  value.information = std::move(m.information);
  value.finite = std::isfinite(value.penalized);
  for (double s : value.score) value.finite = value.finite && std::isfinite(s);
  return value;
}

FirthResult fit_firth(const FirthData& data, double critical, const std::vector<double>& direction,
                      const std::vector<double>& estimate) {
  const int k = static_cast<int>(data.kept.size());
  FirthResult result;
  result.rows.resize(data.terms);
  result.df = k;
  const std::vector<bool> none(k, false);

  // Starts: 0, along the separating direction, the ordinary estimates,
  // and twice and minus the estimate from 0.
  std::vector<Vector> starts{Vector(k, 0.0)};
  if (!direction.empty()) {
    Vector dir(k);
    for (int r = 0; r < k; ++r) dir[r] = direction[data.kept[r]];
    const double size = max_abs(dir);
    if (size > 0) {
      for (double scale : {2.0, 5.0}) {
        Vector s(k);
        for (int r = 0; r < k; ++r) s[r] = dir[r] * scale / size;
        starts.push_back(s);
      }
    }
  }
  if (!estimate.empty()) {
    Vector s(k);
    for (int r = 0; r < k; ++r) s[r] = estimate[data.kept[r]];
    starts.push_back(s);
  }
  Maximum best = best_of(data, starts, none);
  const Maximum from_zero = maximise(data, starts.front(), none);
  if (from_zero.converged) {
    Vector twice = from_zero.point.b;
    Vector minus = from_zero.point.b;
    for (double& v : twice) v *= 2;
    for (double& v : minus) v = -v;
    Maximum more = best_of(data, {twice, minus}, none);
    if (more.converged &&
        (!best.converged || more.point.value.penalized > best.point.value.penalized))
      best = std::move(more);
  }
  if (!best.converged) {
    result.status = FirthStatus::no_convergence;
    return result;
  }
  const Point& hat = best.point;
  const PenalizedValue zero = evaluate_penalized(data, Vector(k, 0.0));
  result.penalized_at_estimate = hat.value.penalized;
  result.penalized_at_zero = zero.penalized;
  result.global_lr = std::max(0.0, 2 * (hat.value.penalized - zero.penalized));

  Vector covariance(static_cast<std::size_t>(k) * k, 0.0);
  if (const std::optional<CholeskyFactor> factor = cholesky(hat.value.information, k))
    covariance = inverse(*factor);

  const double target = hat.value.penalized - critical / 2;
  for (int j = 0; j < k; ++j) {
    FirthRow& row = result.rows[data.kept[j]];
    row.estimated = true;
    row.estimate = hat.b[j];
    row.se = std::sqrt(covariance[j * k + j]);

    std::vector<bool> fixed(k, false);
    fixed[j] = true;
    Vector warm = hat.b;
    warm[j] = 0;
    const Maximum restricted = best_of(data, {warm, Vector(k, 0.0)}, fixed);
    row.lr_found = restricted.converged;
    if (restricted.converged)
      row.lr = std::max(0.0, 2 * (hat.value.penalized - restricted.point.value.penalized));

    for (const double side : {-1.0, 1.0}) {
      double limit = profile_limit(data, j, hat, row.se, target, side, false);
      // The warm search follows one branch of the profile. Where a cold
      // refit at its limit lies above the cut-off, that branch was a lower
      // one: the search runs again with the best of the warm and the cold
      // starts at every point, so that only the profile's maximum over
      // the other terms brackets the crossing.
      if (std::isfinite(limit)) {
        const Maximum cold = best_of(data, cold_starts(hat.b, j, limit), fixed);
        if (cold.converged && cold.point.value.penalized > target + 1e-9)
          limit = profile_limit(data, j, hat, row.se, target, side, true);
      }
      (side < 0 ? row.lower : row.upper) = limit;
    }
  }
  return result;
}
