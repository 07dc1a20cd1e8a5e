#include "stratafit/estimation/separation/separation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "stratafit/estimation/core/batch_exp.h"
#include "stratafit/estimation/core/case_sets.h"
#include "stratafit/estimation/core/linalg.h"
#include "stratafit/estimation/separation/certificate_lanes.h"
#include "stratafit/estimation/separation/simplex.h"

namespace {

// A term whose column of D keeps less than this share of its length once
// the earlier terms' columns are projected out is a combination of them.
constexpr double kDependent = 1e-8;
// A row of the overlapping pairs adds to their row space when more than
// this much of it (rows scaled to a largest entry of 1) is new; a term lies
// outside that space when more than kOutside of its unit vector does.
constexpr double kNewDirection = 1e-8;
constexpr double kOutside = 1e-6;
// Reduced costs above this bring a pair into the linear program (the
// simplex's own tolerance).
constexpr double kPriceTolerance = 1e-9;
// Pairs the linear program starts with, and the most it takes in a round.
constexpr std::size_t kFirstColumns = 2000;
constexpr std::size_t kColumnsPerRound = 1000;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

using Vector = std::vector<double>;
using Rows = std::vector<Vector>;

double dot(std::span<const double> a, std::span<const double> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// Rows of one width, one after another in a single block.
struct RowBlock {
  std::size_t width = 0;
  Vector values;
  [[nodiscard]] std::size_t size() const { return width == 0 ? 0 : values.size() / width; }
  [[nodiscard]] std::span<const double> row(std::size_t i) const {
    return {values.data() + i * width, width};
  }
  [[nodiscard]] std::span<double> row(std::size_t i) { return {values.data() + i * width, width}; }
  void add(std::span<const double> v) { values.insert(values.end(), v.begin(), v.end()); }
};

// Where a stratum's cases and controls lie among the view's subjects.
struct Groups {
  int case_begin = 0;
  int case_end = 0;
  int control_begin = 0;
  int control_end = 0;
  [[nodiscard]] int cases() const { return case_end - case_begin; }
  [[nodiscard]] int controls() const { return control_end - control_begin; }
};

bool has_both_groups(const StratumRange& range) { return range.first > 0 && range.second > 0; }

Groups groups_of(const StratumRange& range, bool cases_second) {
  const int off = range.offset;
  const int mid = off + range.first;
  const int end = off + range.size;
  return cases_second ? Groups{mid, end, off, mid} : Groups{off, mid, mid, end};
}

double value(const StrataView& view, int nt, int subject, int term) {
  return view.x[static_cast<std::size_t>(subject) * nt + term];
}

// Each term's largest case-control difference |x_i - x_j| over the pairs;
// none when a value or a difference is not finite. Rounding is monotone,
// so the largest difference is that of the extremes of each group.
std::optional<Vector> difference_scales(const StrataView& view, int nt, bool cases_second) {
  const auto width = static_cast<std::size_t>(nt);
  Vector scale(width, 0.0);
  // Each group's lowest and highest value of every term, a subject's row
  // at a time.
  Vector low[2] = {Vector(width), Vector(width)};  // [0] cases, [1] controls
  Vector high[2] = {Vector(width), Vector(width)};
  for (const StratumRange range : stratum_ranges(view)) {
    if (!has_both_groups(range)) continue;
    const Groups g = groups_of(range, cases_second);
    for (const int group : {0, 1}) {
      const int begin = group == 0 ? g.case_begin : g.control_begin;
      const int end = group == 0 ? g.case_end : g.control_end;
      const auto row = [&](int a) { return view.x.data() + static_cast<std::size_t>(a) * width; };
      bool finite = true;
      for (std::size_t r = 0; r < width; ++r) {
        low[group][r] = row(begin)[r];
        high[group][r] = row(begin)[r];
        finite = finite && std::isfinite(row(begin)[r]);
      }
      for (int a = begin + 1; a < end; ++a) {
        const double* values = row(a);
        for (std::size_t r = 0; r < width; ++r) {
          finite = finite && std::isfinite(values[r]);
          low[group][r] = std::min(low[group][r], values[r]);
          high[group][r] = std::max(high[group][r], values[r]);
        }
      }
      if (!finite) return std::nullopt;
    }
    for (std::size_t r = 0; r < width; ++r) {
      const double up = high[0][r] - low[1][r];
      const double down = high[1][r] - low[0][r];
      if (!std::isfinite(up) || !std::isfinite(down)) return std::nullopt;
      scale[r] = std::max({scale[r], std::fabs(up), std::fabs(down)});
    }
  }
  return scale;
}

// The columns of D have a row for every pair; the same lengths and angles
// come from a row for every subject. In a stratum of m cases and n
// controls the rows sqrt(n) (x_i - mean of the cases), sqrt(m) (x_j - mean
// of the controls) and sqrt(m n) (mean of the cases - mean of the
// controls) have Z'Z = sum over the pairs of (x_i - x_j)(x_i - x_j)', as
// the cross products of the centred parts vanish. A term equal throughout
// a stratum gets exact zeros there, so a term constant within every
// stratum has a column of zeros as in D. These are one stratum's rows of
// Z, nt values each.
void z_rows(const StrataView& view, int nt, const StratumRange& range, bool cases_second,
            Vector& z) {
  const Groups g = groups_of(range, cases_second);
  const double m = g.cases();
  const double n = g.controls();
  const auto width = static_cast<std::size_t>(nt);
  z.assign((static_cast<std::size_t>(range.size) + 1) * width, 0.0);
  for (int r = 0; r < nt; ++r) {
    const double first = value(view, nt, range.offset, r);
    bool constant = true;
    double case_sum = 0;
    double control_sum = 0;
    for (int a = g.case_begin; a < g.case_end; ++a) {
      const double v = value(view, nt, a, r);
      case_sum += v;
      constant = constant && v == first;
    }
    for (int a = g.control_begin; a < g.control_end; ++a) {
      const double v = value(view, nt, a, r);
      control_sum += v;
      constant = constant && v == first;
    }
    if (constant) continue;  // the zeros stand
    const double case_mean = case_sum / m;
    const double control_mean = control_sum / n;
    std::size_t i = 0;
    for (int a = g.case_begin; a < g.case_end; ++a)
      z[width * i++ + r] = std::sqrt(n) * (value(view, nt, a, r) - case_mean);
    for (int a = g.control_begin; a < g.control_end; ++a)
      z[width * i++ + r] = std::sqrt(m) * (value(view, nt, a, r) - control_mean);
    z[width * i + r] = std::sqrt(m * n) * (case_mean - control_mean);
  }
}

// Marks the terms left out (zero columns and combinations of earlier ones,
// in model order) and returns the kept terms' indices: each column of Z,
// held whole, against the span of the columns kept before it.
std::vector<int> terms_by_projection(const StrataView& view, int nt, bool cases_second,
                                     std::array<bool, kMaxTerms>& left_out) {
  std::size_t rows = 0;
  for (const StratumRange range : stratum_ranges(view)) {
    if (has_both_groups(range)) rows += static_cast<std::size_t>(range.size) + 1;
  }
  Rows columns(nt);
  for (Vector& column : columns) column.resize(rows);
  std::size_t at = 0;
  Vector z;
  for (const StratumRange range : stratum_ranges(view)) {
    if (!has_both_groups(range)) continue;
    z_rows(view, nt, range, cases_second, z);
    const std::size_t count = static_cast<std::size_t>(range.size) + 1;
    for (std::size_t i = 0; i < count; ++i) {
      for (int r = 0; r < nt; ++r) columns[r][at + i] = z[i * nt + r];
    }
    at += count;
  }

  std::vector<int> kept;
  OrthonormalBasis basis(rows);
  for (int r = 0; r < nt; ++r) {
    const double length = std::sqrt(dot(columns[r], columns[r]));
    const bool independent =
        length > 0 && basis.add(columns[r], kDependent * length) > kDependent * length;
    Vector().swap(columns[r]);  // the basis holds what it needs of it
    left_out[r] = !independent;
    if (independent) kept.push_back(r);
  }
  return kept;
}

// The same decision from Z'Z, summed in one pass without holding Z: the
// share of a column's length left after the earlier kept columns is read
// off a Cholesky factor. Where that share is far above kDependent (or the
// column is exactly 0) the projection would decide the same; where it is
// not, the projection decides.
std::vector<int> independent_terms(const StrataView& view, int nt, bool cases_second,
                                   std::array<bool, kMaxTerms>& left_out) {
  const auto width = static_cast<std::size_t>(nt);
  Vector gram(width * width, 0.0);
  std::array<bool, kMaxTerms> nonzero{};
  Vector z;
  for (const StratumRange range : stratum_ranges(view)) {
    if (!has_both_groups(range)) continue;
    z_rows(view, nt, range, cases_second, z);
    for (std::size_t i = 0; i * width < z.size(); ++i) {
      const double* row = z.data() + i * width;
      for (std::size_t r = 0; r < width; ++r) {
        if (row[r] == 0) continue;
        nonzero[r] = true;
        for (std::size_t l = 0; l <= r; ++l) gram[r * width + l] += row[r] * row[l];
      }
    }
  }
  // A share of at least 1E-4 of the length is far from kDependent however
  // Z'Z rounds.
  constexpr double kClearShare = 1e-8;  // squared
  std::vector<int> kept;
  Vector sub;
  for (std::size_t r = 0; r < width; ++r) {
    const double length2 = gram[r * width + r];
    if (!nonzero[r]) {
      left_out[r] = true;
      continue;
    }
    // Z'Z over the kept terms and r, r last: the last pivot of its factor,
    // squared, is what r keeps of its squared length off the kept terms.
    const std::size_t m = kept.size() + 1;
    const auto term = [&](std::size_t i) {
      return i + 1 < m ? static_cast<std::size_t>(kept[i]) : r;
    };
    sub.assign(m * m, 0.0);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j <= i; ++j) sub[i * m + j] = gram[term(i) * width + term(j)];
    const std::optional<CholeskyFactor> factor = cholesky(sub, static_cast<int>(m));
    const double pivot = factor ? factor->lower[m * m - 1] : 0;
    if (!(length2 > 0) || !(pivot * pivot > kClearShare * length2))
      return terms_by_projection(view, nt, cases_second, left_out);
    left_out[r] = false;
    kept.push_back(static_cast<int>(r));
  }
  return kept;
}

// ---------------------------------------------------------------------
// The certificate of a converged fit.

// The weights of one stratum's pairs, q_i p_j / P for case i and control
// j: q_i the chance that case i is not in the case set, p_j that control j
// is, P the sum of the p_j and Q of the q_i.
struct StratumWeights {
  std::array<double, kMaxTerms> centre{};  // each term's mean over the stratum
  std::vector<double> weight;              // q of each case, then p of each control
  double p_sum = 0;
  double q_sum = 0;
};

// The subjects' weights at the estimates b; false when a weight is 0 or
// cannot be had (then the certificate is not tried).
bool stratum_weights(const StrataView& view, int nt, const Groups& g, std::span<const double> b,
                     Vector& eta, StratumWeights& out) {
  const int m = g.cases();
  const int t = m + g.controls();
  // Subjects in the order cases, controls; each linear predictor centred
  // within the stratum (a shift of a term cancels from the chances).
  std::array<double, kMaxTerms>& centre = out.centre;
  const auto subject = [&](int i) { return i < m ? g.case_begin + i : g.control_begin + i - m; };
  for (int r = 0; r < nt; ++r) {
    double sum = 0;
    for (int i = 0; i < t; ++i) sum += value(view, nt, subject(i), r);
    centre[r] = sum / t;
  }
  eta.assign(t, 0.0);
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < t; ++i) {
    double e = 0;
    for (int r = 0; r < nt; ++r) {
      if (b[r] != 0) e += b[r] * (value(view, nt, subject(i), r) - centre[r]);
    }
    if (!std::isfinite(e)) return false;
    eta[i] = e;
    top = std::max(top, e);
  }
  for (double& e : eta) e = e - top;
  exp_in_place(eta);
  out.weight.assign(t, 0.0);
  if (m == 1) {
    // The case is out of the case set when a control is in it.
    double controls = 0;
    for (int i = 1; i < t; ++i) controls += eta[i];
    const double total = eta[0] + controls;
    out.weight[0] = controls / total;
    for (int i = 1; i < t; ++i) out.weight[i] = eta[i] / total;
  } else {
    const std::vector<double> pi = inclusion_probabilities(eta, m);
    if (pi.empty()) return false;
    for (int i = 0; i < t; ++i) out.weight[i] = i < m ? 1 - pi[i] : pi[i];
  }
  return std::ranges::all_of(out.weight, [](double w) { return w >= 0 && std::isfinite(w); });
}

// Weights below `floor` are set to 0, taking their subjects' pairs out of
// the combination; the sums are of what is left. Without a floor every
// weight must be positive.
bool keep_weights(StratumWeights& w, int m, double floor, std::span<char> out) {
  w.p_sum = 0;
  w.q_sum = 0;
  for (std::size_t i = 0; i < w.weight.size(); ++i) {
    double& v = w.weight[i];
    if (v < floor || v == 0) {
      if (floor == 0) return false;
      v = 0;
      out[i] = 1;
    }
    (static_cast<int>(i) < m ? w.q_sum : w.p_sum) += v;
  }
  return true;
}

// What one pass over the strata gives for the pair weights
// lambda_ij (1 + (x_i - x_j)'g), with x in the kept terms divided by their
// scales: their combination of the rows, and a bound on its rounding.
struct Combination {
  Vector sum;    // sum over the pairs of the weight times the row
  Vector bound;  // |computed - exact| is at most this, term by term
  // sum over the pairs of lambda_ij (x_i - x_j)(x_i - x_j)': the change of
  // `sum` with g (computed when asked).
  Vector second;  // k x k by rows
};

// The candidates for the rows that take the last correction: in each
// stratum, the case of largest weight with every control, and every case
// with the control of largest weight.
struct Candidates {
  RowBlock rows;
  Vector weight;      // lambda of the pair
  Vector row_error;   // bound on the rounding of each entry of the row
  std::size_t limit;  // no more rows than this are kept
};

class Certificate {
 public:
  // floor: subjects whose weight falls below it leave the combination
  // with all their pairs (0: none may).
  Certificate(const StrataView& view, int nt, bool cases_second, std::span<const double> b,
              const std::vector<int>& kept, const Vector& scale, double floor = 0)
      : view_(view),
        nt_(nt),
        cases_second_(cases_second),
        b_(b),
        kept_(kept),
        scale_(scale),
        k_(kept.size()),
        floor_(floor),
        lane_terms_{view.x, nt, b, kept, scale, floor} {}

  // The subjects left out by the floor (1), by subject of the view; empty
  // when none is (a registry's half million flags, zeroed and copied, cost
  // as much as the pass that would set them). Taken once, after holds().
  std::vector<char> take_left_out() { return std::move(out_); }

  // The first pass alone (no tilt, no candidates), with or without the
  // lanes, and the terms that differ within a stratum.
  bool first_pass(bool lanes, Combination& out, std::vector<std::size_t>& active) {
    out_.clear();
    lanes_ = lanes;
    const bool ok = pass(Vector(k_, 0.0), false, nullptr, out);
    lanes_ = true;
    active = active_;
    return ok;
  }

  // True when the pairs of the subjects kept are shown to have a strictly
  // positive combination that is exactly 0.
  bool holds() {
    out_.clear();
    Vector g(k_, 0.0);
    Candidates candidates{RowBlock{k_, {}}, {}, {}, 64 * k_};
    Combination c;
    // A fit that converged well leaves little for the basis to take; the
    // second moments are summed only where it leaves more.
    if (!pass(g, false, &candidates, c)) return false;
    if (corrected(g, candidates, c)) return true;
    if (!pass(g, true, nullptr, c)) return false;
    for (int round = 0; round < 3; ++round) {
      if (corrected(g, candidates, c)) return true;
      // Most of the rest is taken by moving every pair's weight by
      // lambda_ij (x_i - x_j)'g, g solving second * g = -sum.
      const std::size_t ka = active_.size();
      Vector second(ka * ka);
      Vector sum(ka);
      for (std::size_t i = 0; i < ka; ++i) {
        sum[i] = c.sum[active_[i]];
        for (std::size_t j = 0; j < ka; ++j)
          second[i * ka + j] = c.second[active_[i] * k_ + active_[j]];
      }
      const Vector step = solve(second, sum);
      if (step.empty()) return false;
      for (std::size_t i = 0; i < ka; ++i) g[active_[i]] -= step[i];
      if (!pass(g, false, nullptr, c)) return false;
    }
    if (corrected(g, candidates, c)) return true;
    // The basis may have come from too few strata: take them all.
    candidates = Candidates{RowBlock{k_, {}}, {}, {}, std::numeric_limits<std::size_t>::max()};
    Combination unused;
    if (!pass(g, false, &candidates, unused)) return false;
    return corrected(g, candidates, c);
  }

 private:
  // One pass over the strata: the combination of the rows with weights
  // lambda_ij (1 + (x_i - x_j)'g), with its rounding bound, and where
  // asked the second moments and the candidates.
  bool pass(const Vector& g, bool with_second, Candidates* candidates, Combination& out) {
    out.sum.assign(k_, 0.0);
    out.bound.assign(k_, 0.0);
    std::vector<bool> differs(k_, false);
    if (with_second) out.second.assign(k_ * k_, 0.0);
    std::size_t summed = 16;  // the number of additions behind each sum
    double g_size = 0;
    for (double v : g) g_size += std::fabs(v);
    if (g_size > 0.25) return false;  // weights might not stay positive
    // Without a tilt, runs of 1:M strata of one size go through the lanes
    // (certificate_lanes.h), which give each stratum's figures as below.
    const bool untilted = lanes_ && !with_second && !cases_second_ &&
                          std::ranges::all_of(g, [](double v) { return v == 0; });
    const int width = first_pass_width();
    FirstPassBatch batch;
    std::array<StratumRange, kMostLanes> batched{};
    const auto take_batch = [&] {
      const int count = batch.count;
      if (count == 0) return true;
      const bool summed_in_lanes = first_pass_lanes(lane_terms_, batch, lane_work_, lane_sums_);
      batch.count = 0;
      if (!summed_in_lanes) {
        for (int l = 0; l < count; ++l) {
          if (!add_stratum(batched[l], g, with_second, candidates, out, differs, summed))
            return false;
        }
        return true;
      }
      for (int l = 0; l < count; ++l) {
        summed += static_cast<std::size_t>(batch.t) + 8;
        for (std::size_t j = 0; j < k_; ++j) {
          out.sum[j] += lane_sums_.sum[l * k_ + j];
          out.bound[j] += lane_sums_.bound[l * k_ + j];
        }
      }
      for (std::size_t j = 0; j < k_; ++j) {
        if (lane_sums_.differs[j] != 0) differs[j] = true;
      }
      return true;
    };
    for (const StratumRange range : stratum_ranges(view_)) {
      if (!has_both_groups(range)) continue;
      const bool lanes = untilted && range.first == 1 && stratum_weight(view_, range.index) == 1 &&
                         (candidates == nullptr || candidates->weight.size() >= candidates->limit);
      if (lanes) {
        if (batch.count > 0 && batch.t != range.size && !take_batch()) return false;
        batch.t = range.size;
        batch.first[batch.count] = range.offset;
        batched[batch.count++] = range;
        if (batch.count == width && !take_batch()) return false;
        continue;
      }
      if (!take_batch()) return false;
      if (!add_stratum(range, g, with_second, candidates, out, differs, summed)) return false;
    }
    if (!take_batch()) return false;
    // Each sum of s terms is within (s + 1) eps of the sum of their sizes;
    // the centred values, the weights and the ratio add a few eps more,
    // all taken four times over.
    const double gamma = 4.0 * static_cast<double>(summed) * kEpsilon;
    for (double& v : out.bound) v *= gamma;
    active_.clear();
    for (std::size_t j = 0; j < k_; ++j) {
      if (differs[j]) active_.push_back(j);
    }
    return true;
  }

  // One stratum's part of a pass: its pairs' combination and bound, the
  // terms that differ within it, and where asked its second moments and
  // candidates. false when its weights cannot be had.
  bool add_stratum(const StratumRange& range, const Vector& g, bool with_second,
                   Candidates* candidates, Combination& out, std::vector<bool>& differs,
                   std::size_t& summed) {
    Vector& xs = xs_;  // the stratum's kept terms, centred and scaled, by subject
    Vector& tilt = tilt_;
    StratumWeights& w = weights_;
    const Groups groups = groups_of(range, cases_second_);
    if (!stratum_weights(view_, nt_, groups, b_, eta_, w)) return false;
    // A stratum of frequency weight f enters the fit's score f times (a
    // day of COUNTS with its events, a WEIGHT), so its pairs do too. One
    // of weight 0 adds nothing to the score: its weights fall to 0, and
    // its pairs are left to the linear program.
    const double frequency = stratum_weight(view_, range.index);
    if (frequency != 1) {
      for (double& v : w.weight) v *= frequency;
      ++summed;
    }
    const int m = groups.cases();
    const int t = range.size;
    out_flags_.assign(t, 0);
    if (!keep_weights(w, m, floor_, out_flags_)) return false;
    for (int a = 0; a < t; ++a) {
      if (out_flags_[a] == 0) continue;
      if (out_.empty()) out_.assign(static_cast<std::size_t>(view_.subjects), 0);
      out_[subject_of(groups, a)] = 1;
    }
    if (w.q_sum == 0 || w.p_sum == 0) return true;  // no pair is left
    summed += static_cast<std::size_t>(t) + 8;
    centred_rows(groups, t, w.centre, xs);
    for (std::size_t j = 0; j < k_; ++j) {
      double seen = std::numeric_limits<double>::quiet_NaN();
      for (int a = 0; a < t && !differs[j]; ++a) {
        if (w.weight[a] == 0) continue;
        const double x = xs[a * k_ + j];
        differs[j] = !std::isnan(seen) && x != seen;
        seen = x;
      }
    }
    // (x_a - centre)'g: the tilt of every pair is tilt_i - tilt_j.
    tilt.assign(t, 0.0);
    for (int a = 0; a < t; ++a) tilt[a] = dot(row(xs, a), g);
    const double p = w.p_sum;
    const double q = w.q_sum;
    const double ratio = q / p;
    // sum_ij q_i p_j (1 + tilt_i - tilt_j)(x_i - x_j) / P
    //   = sum_i q_i x_i - (Q/P) sum_j p_j x_j
    //     + sum_i q_i tilt_i x_i - (Tq/P) sum_j p_j x_j
    //     - (1/P) sum_i q_i x_i * Tp + (Q/P) sum_j p_j tilt_j x_j,
    // Tq = sum_i q_i tilt_i, Tp = sum_j p_j tilt_j.
    double tq = 0;
    double tp = 0;
    double tq_abs = 0;
    double tp_abs = 0;
    for (int a = 0; a < t; ++a) {
      const double term = w.weight[a] * tilt[a];
      (a < m ? tq : tp) += term;
      (a < m ? tq_abs : tp_abs) += std::fabs(term);
    }
    for (std::size_t j = 0; j < k_; ++j) {
      double qx = 0;
      double px = 0;
      double qtx = 0;
      double ptx = 0;
      double size = 0;  // what the rounding is measured against
      for (int a = 0; a < t; ++a) {
        const double x = xs[a * k_ + j];
        const double wx = w.weight[a] * x;
        const double abs_wx = std::fabs(wx);
        if (a < m) {
          qx += wx;
          qtx += wx * tilt[a];
          size += abs_wx * (1 + std::fabs(tilt[a]) + tp_abs / p);
        } else {
          px += wx;
          ptx += wx * tilt[a];
          size += abs_wx * (ratio + ratio * std::fabs(tilt[a]) + tq_abs / p);
        }
      }
      out.sum[j] += (qx - ratio * px) + (qtx - (tq / p) * px - (qx / p) * tp + ratio * ptx);
      out.bound[j] += size;
    }
    if (with_second) add_second(w, m, t, xs, out.second);
    if (candidates != nullptr && candidates->weight.size() < candidates->limit)
      add_candidates(w, m, t, xs, *candidates);
    return true;
  }

  // The stratum's kept terms, each subject's less the stratum's mean and
  // divided by the term's scale, cases first.
  // The means are those stratum_weights took, in the same order.
  void centred_rows(const Groups& g, int t, const std::array<double, kMaxTerms>& centre,
                    Vector& xs) const {
    const int m = g.cases();
    xs.assign(static_cast<std::size_t>(t) * k_, 0.0);
    const auto subject = [&](int i) { return i < m ? g.case_begin + i : g.control_begin + i - m; };
    for (std::size_t j = 0; j < k_; ++j) {
      for (int a = 0; a < t; ++a)
        xs[a * k_ + j] = (value(view_, nt_, subject(a), kept_[j]) - centre[kept_[j]]) / scale_[j];
    }
  }

  [[nodiscard]] static std::size_t subject_of(const Groups& g, int a) {
    return static_cast<std::size_t>(a < g.cases() ? g.case_begin + a
                                                  : g.control_begin + a - g.cases());
  }

  [[nodiscard]] std::span<const double> row(const Vector& xs, int a) const {
    return {xs.data() + static_cast<std::size_t>(a) * k_, k_};
  }

  // sum_ij q_i p_j (x_i - x_j)(x_i - x_j)' / P
  //   = sum_i q_i x_i x_i' + (Q/P) sum_j p_j x_j x_j' - (a c' + c a') / P
  // with a = sum_i q_i x_i and c = sum_j p_j x_j.
  void add_second(const StratumWeights& w, int m, int t, const Vector& xs, Vector& second) const {
    const double ratio = w.q_sum / w.p_sum;
    Vector a(k_, 0.0);
    Vector c(k_, 0.0);
    for (int s = 0; s < t; ++s) {
      for (std::size_t j = 0; j < k_; ++j) (s < m ? a : c)[j] += w.weight[s] * xs[s * k_ + j];
    }
    for (std::size_t j = 0; j < k_; ++j) {
      for (std::size_t l = 0; l <= j; ++l) {
        double cases = 0;
        double controls = 0;
        for (int s = 0; s < t; ++s) {
          const double v = w.weight[s] * xs[s * k_ + j] * xs[s * k_ + l];
          (s < m ? cases : controls) += v;
        }
        const double e = cases + ratio * controls - (a[j] * c[l] + c[j] * a[l]) / w.p_sum;
        second[j * k_ + l] += e;
        if (l != j) second[l * k_ + j] += e;
      }
    }
  }

  void add_candidates(const StratumWeights& w, int m, int t, const Vector& xs,
                      Candidates& candidates) const {
    const auto top = [&](int begin, int end) {
      return static_cast<int>(std::max_element(w.weight.begin() + begin, w.weight.begin() + end) -
                              w.weight.begin());
    };
    const int best_case = top(0, m);
    const int best_control = top(m, t);
    Vector r(k_);
    const auto add = [&](int i, int j) {
      if (w.weight[i] == 0 || w.weight[j] == 0) return;
      double error = 0;
      for (std::size_t l = 0; l < k_; ++l) {
        r[l] = xs[i * k_ + l] - xs[j * k_ + l];
        error = std::max(error, std::fabs(xs[i * k_ + l]) + std::fabs(xs[j * k_ + l]));
      }
      candidates.rows.add(r);
      candidates.weight.push_back(w.weight[i] * w.weight[j] / w.p_sum);
      // The centring, the scaling and the difference round each entry.
      candidates.row_error.push_back(4 * kEpsilon * error);
    };
    for (int j = m; j < t; ++j) add(best_case, j);
    for (int i = 0; i < m; ++i) {
      if (i != best_case) add(i, best_control);
    }
  }

  // x solving a x = y (k x k, by rows) by elimination with partial
  // pivoting; empty when a pivot vanishes.
  [[nodiscard]] static Vector solve(Vector a, Vector y) {
    const std::size_t k = y.size();
    for (std::size_t col = 0; col < k; ++col) {
      std::size_t pivot = col;
      for (std::size_t i = col + 1; i < k; ++i) {
        if (std::fabs(a[i * k + col]) > std::fabs(a[pivot * k + col])) pivot = i;
      }
      if (a[pivot * k + col] == 0) return {};
      for (std::size_t j = 0; j < k; ++j) std::swap(a[col * k + j], a[pivot * k + j]);
      std::swap(y[col], y[pivot]);
      for (std::size_t i = col + 1; i < k; ++i) {
        const double f = a[i * k + col] / a[col * k + col];
        for (std::size_t j = col; j < k; ++j) a[i * k + j] -= f * a[col * k + j];
        y[i] -= f * y[col];
      }
    }
    for (std::size_t i = k; i-- > 0;) {
      double s = y[i];
      for (std::size_t j = i + 1; j < k; ++j) s -= a[i * k + j] * y[j];
      y[i] = s / a[i * k + i];
    }
    return y;
  }

  // Whether the weights lambda_ij (1 + (x_i - x_j)'g) plus a correction on
  // k well-chosen pairs can be exactly 0 in combination and all positive.
  bool corrected(const Vector& g, const Candidates& candidates, const Combination& c) const {
    const std::vector<std::size_t> basis = choose_basis(candidates);
    const std::size_t k = active_.size();
    if (k == 0 || basis.size() != k) return false;
    double g_size = 0;
    for (double v : g) g_size += std::fabs(v);
    // |(x_i - x_j)'g| <= |g|_1 on rows scaled to at most 1 (and a little).
    const double shrink = 1 - g_size * (1 + 1e-9);
    // The basis as the columns of b, on the terms whose differences are
    // not all 0 (the others' sums are exactly 0): b d = -sum is the
    // correction d.
    Vector b(k * k);
    double min_weight = std::numeric_limits<double>::infinity();
    double row_error = 0;
    for (std::size_t col = 0; col < k; ++col) {
      const std::span<const double> r = candidates.rows.row(basis[col]);
      for (std::size_t i = 0; i < k; ++i) b[i * k + col] = r[active_[i]];
      min_weight = std::min(min_weight, candidates.weight[basis[col]]);
      row_error = std::max(row_error, candidates.row_error[basis[col]]);
    }
    // An inverse of b, and how far it is from one.
    Vector inverse(k * k);
    for (std::size_t j = 0; j < k; ++j) {
      Vector e(k, 0.0);
      e[j] = 1;
      const Vector column = solve(b, e);
      if (column.empty()) return false;
      for (std::size_t i = 0; i < k; ++i) inverse[i * k + j] = column[i];
    }
    double inverse_norm = 0;  // infinity norms
    double b_norm = 0;
    double residual = 0;
    for (std::size_t i = 0; i < k; ++i) {
      double row_sum = 0;
      double b_row = 0;
      double r_row = 0;
      for (std::size_t j = 0; j < k; ++j) {
        row_sum += std::fabs(inverse[i * k + j]);
        b_row += std::fabs(b[i * k + j]);
        double e = i == j ? 1.0 : 0.0;
        for (std::size_t l = 0; l < k; ++l) e -= inverse[i * k + l] * b[l * k + j];
        r_row += std::fabs(e);
      }
      inverse_norm = std::max(inverse_norm, row_sum);
      b_norm = std::max(b_norm, b_row);
      residual = std::max(residual, r_row);
    }
    const double kd = static_cast<double>(k);
    // The residual's own rounding, and the rows' rounding from the data.
    const double rho = residual + 4 * kd * kEpsilon * inverse_norm * b_norm;
    if (!(rho < 0.5)) return false;
    double bound = inverse_norm / (1 - rho);
    const double perturbation = kd * row_error;
    if (!(bound * perturbation < 0.5)) return false;
    bound /= 1 - bound * perturbation;
    double rest = 0;
    for (const std::size_t j : active_) rest = std::max(rest, std::fabs(c.sum[j]) + c.bound[j]);
    // Every pair keeps at least shrink of its weight before the correction;
    // the correction takes at most half of what the basis pairs keep.
    return std::isfinite(bound * rest) && bound * rest <= 0.5 * shrink * min_weight;
  }

  // k candidates whose rows are independent, chosen greedily by weight
  // times what each adds to those chosen before.
  [[nodiscard]] std::vector<std::size_t> choose_basis(const Candidates& candidates) const {
    RowBlock rest = candidates.rows;
    const std::size_t n = rest.size();
    std::vector<std::size_t> chosen;
    Vector length(n);
    for (std::size_t i = 0; i < n; ++i) length[i] = std::sqrt(dot(rest.row(i), rest.row(i)));
    std::vector<bool> taken(n, false);
    for (std::size_t step = 0; step < active_.size(); ++step) {
      std::size_t best = n;
      double best_score = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (taken[i]) continue;
        const double left = std::sqrt(dot(rest.row(i), rest.row(i)));
        if (left <= 1e-6 * length[i]) continue;
        const double score = candidates.weight[i] * left;
        if (score > best_score) {
          best_score = score;
          best = i;
        }
      }
      if (best == n) break;
      taken[best] = true;
      chosen.push_back(best);
      Vector u(rest.row(best).begin(), rest.row(best).end());
      const double size = std::sqrt(dot(u, u));
      for (double& v : u) v /= size;
      for (std::size_t i = 0; i < n; ++i) {
        if (taken[i]) continue;
        const std::span<double> r = rest.row(i);
        const double f = dot(r, u);
        for (std::size_t l = 0; l < k_; ++l) r[l] -= f * u[l];
      }
    }
    return chosen;
  }

  const StrataView& view_;
  int nt_;
  bool cases_second_;
  std::span<const double> b_;
  const std::vector<int>& kept_;
  const Vector& scale_;
  std::size_t k_;
  double floor_;
  std::vector<char> out_;
  std::vector<char> out_flags_;
  // Scratch for one stratum at a time, and for the lanes.
  Vector eta_;
  Vector xs_;
  Vector tilt_;
  StratumWeights weights_;
  bool lanes_ = true;
  FirstPassTerms lane_terms_;
  FirstPassWork lane_work_;
  FirstPassSums lane_sums_;
  // The kept terms whose differences over the pairs left in are not all
  // 0, found by each pass.
  std::vector<std::size_t> active_;
};

// ---------------------------------------------------------------------
// The linear programs.

// The rows on the kept terms, each column divided by its scale and each
// row then scaled to a largest entry of 1 (zero rows dropped), without
// repeats, in lexicographic order. Positive scales change neither the
// cone's shape nor a sign.
// Only the pairs with a subject marked in `only` (when it is not empty).
RowBlock scaled_rows(const StrataView& view, int nt, bool cases_second,
                     const std::vector<int>& kept, const Vector& scale,
                     const std::vector<char>& only) {
  const std::size_t k = kept.size();
  RowBlock all{k, {}};
  Vector e(k);
  for (const StratumRange range : stratum_ranges(view)) {
    if (!has_both_groups(range)) continue;
    const Groups g = groups_of(range, cases_second);
    for (int a = g.case_begin; a < g.case_end; ++a) {
      for (int c = g.control_begin; c < g.control_end; ++c) {
        if (!only.empty() && only[a] == 0 && only[c] == 0) continue;
        double largest = 0;
        for (std::size_t j = 0; j < k; ++j) {
          e[j] = (value(view, nt, a, kept[j]) - value(view, nt, c, kept[j])) / scale[j];
          largest = std::max(largest, std::fabs(e[j]));
        }
        if (largest == 0) continue;
        for (double& v : e) v /= largest;
        all.add(e);
      }
    }
  }
  std::vector<std::size_t> order(all.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto less = [&](std::size_t a, std::size_t b) {
    const std::span<const double> ra = all.row(a);
    const std::span<const double> rb = all.row(b);
    return std::lexicographical_compare(ra.begin(), ra.end(), rb.begin(), rb.end());
  };
  std::sort(order.begin(), order.end(), less);
  RowBlock rows{k, {}};
  rows.values.reserve(all.values.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::span<const double> r = all.row(order[i]);
    if (i > 0) {
      const std::span<const double> before = all.row(order[i - 1]);
      if (std::equal(r.begin(), r.end(), before.begin())) continue;
    }
    rows.add(r);
  }
  return rows;
}

// The rows not in `member` whose reduced cost passes `enters` (smallest
// value first), at most kColumnsPerRound of them, added to `columns` in
// row order. False when none does.
template <typename Value>
bool bring_in(std::size_t n, std::vector<bool>& member, std::vector<std::size_t>& columns,
              Value value_of, double below) {
  std::vector<std::pair<double, std::size_t>> entering;
  for (std::size_t i = 0; i < n; ++i) {
    if (member[i]) continue;
    const double v = value_of(i);
    if (v < below) entering.emplace_back(v, i);
  }
  if (entering.empty()) return false;
  if (entering.size() > kColumnsPerRound) {
    std::nth_element(entering.begin(), entering.begin() + kColumnsPerRound, entering.end());
    entering.resize(kColumnsPerRound);
  }
  for (const auto& [v, i] : entering) member[i] = true;
  columns.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (member[i]) columns.push_back(i);
  }
  return true;
}

std::vector<std::size_t> first_columns(std::size_t n, std::vector<bool>& member) {
  member.assign(n, false);
  std::vector<std::size_t> columns;
  for (std::size_t i = 0; i < std::min(n, kFirstColumns); ++i) {
    member[i] = true;
    columns.push_back(i);
  }
  return columns;
}

// The program over the rows in `columns`: max sum u subject to
// D'(u + v) = 0, 0 <= u <= 1, v >= 0.
// Directions of `pinned` are held at 0 by free columns after the pairs'.
LinearProgramSolution solve_support(const RowBlock& rows, const std::vector<std::size_t>& columns,
                                    const Rows& pinned) {
  const int k = static_cast<int>(rows.width);
  const int n = static_cast<int>(columns.size());
  const int free = static_cast<int>(pinned.size());
  LinearProgram lp;
  lp.rows = k;
  lp.columns = 2 * n + 2 * free;
  lp.a.assign(static_cast<std::size_t>(k) * lp.columns, 0.0);
  lp.c.assign(lp.columns, 0.0);
  lp.upper.assign(lp.columns, kNoUpperBound);
  lp.b.assign(k, 0.0);
  for (int i = 0; i < n; ++i) {
    const std::span<const double> row = rows.row(columns[i]);
    for (int r = 0; r < k; ++r) {
      lp.a[static_cast<std::size_t>(r) * lp.columns + i] = row[r];
      lp.a[static_cast<std::size_t>(r) * lp.columns + n + i] = row[r];
    }
    lp.c[i] = 1;
    lp.upper[i] = 1;
  }
  for (int l = 0; l < free; ++l) {
    for (int r = 0; r < k; ++r) {
      lp.a[static_cast<std::size_t>(r) * lp.columns + 2 * n + l] = pinned[l][r];
      lp.a[static_cast<std::size_t>(r) * lp.columns + 2 * n + free + l] = -pinned[l][r];
    }
  }
  return solve_linear_program(lp);
}

// The dual of max sum s, D d >= s, 0 <= s <= 1: max sum u subject to
// D'(u + v) = 0, 0 <= u <= 1, v >= 0. Its multipliers are an optimal d:
// every pair that can be positive has D d >= 1 there, every other 0. A
// pair left out of the program holds u = v = 0; it enters when D d < 1
// there, so at the end every pair has D d >= 1 or is in the program.
LinearProgramSolution support_program(const RowBlock& rows, const Rows& pinned) {
  const std::size_t n = rows.size();
  std::vector<bool> member;
  std::vector<std::size_t> columns = first_columns(n, member);
  for (;;) {
    LinearProgramSolution solution = solve_support(rows, columns, pinned);
    if (solution.status != LinearProgramStatus::optimal) return solution;
    const auto value_of = [&](std::size_t i) { return dot(rows.row(i), solution.multipliers); };
    if (!bring_in(n, member, columns, value_of, 1 - kPriceTolerance)) return solution;
  }
}

// Whether target lies in cone(positive) + span(free): the program
// max -sum a subject to P'y + F'(f - g) + (a+ - a-) = target, all >= 0,
// reaches 0. The pairs of P come in as they price out. None when a program
// fails.
std::optional<bool> in_dual_cone(const RowBlock& positive, const Rows& free, const Vector& target) {
  const int k = static_cast<int>(target.size());
  const std::size_t n = positive.size();
  std::vector<bool> member;
  std::vector<std::size_t> columns = first_columns(n, member);
  for (;;) {
    LinearProgram lp;
    lp.rows = k;
    lp.columns = static_cast<int>(columns.size() + 2 * free.size() + 2 * k);
    lp.a.assign(static_cast<std::size_t>(k) * lp.columns, 0.0);
    lp.c.assign(lp.columns, 0.0);
    lp.upper.assign(lp.columns, kNoUpperBound);
    lp.b = target;
    int column = 0;
    const auto add = [&](std::span<const double> v, double sign, double cost) {
      for (int i = 0; i < k; ++i)
        lp.a[static_cast<std::size_t>(i) * lp.columns + column] = sign * v[i];
      lp.c[column] = cost;
      ++column;
    };
    for (const std::size_t i : columns) add(positive.row(i), 1, 0);
    for (const Vector& v : free) add(v, 1, 0);
    for (const Vector& v : free) add(v, -1, 0);
    for (int i = 0; i < k; ++i) {
      Vector unit(k, 0.0);
      unit[i] = 1;
      add(unit, 1, -1);
      add(unit, -1, -1);
    }
    const LinearProgramSolution solution = solve_linear_program(lp);
    if (solution.status != LinearProgramStatus::optimal) return std::nullopt;
    const auto value_of = [&](std::size_t i) { return dot(positive.row(i), solution.multipliers); };
    if (!bring_in(n, member, columns, value_of, -kPriceTolerance))
      return solution.objective > -1e-7;
  }
}

// Pairs already known to overlap: those of two subjects not marked in
// `marked`, and an orthonormal basis of their rows' space. With nothing
// marked, no pair is known.
struct KnownOverlap {
  std::vector<char> marked;
  OrthonormalBasis space;
};

// The first unmarked subject in [begin, end), or -1.
int first_unmarked(const std::vector<char>& marked, int begin, int end) {
  for (int a = begin; a < end; ++a) {
    if (marked[a] == 0) return a;
  }
  return -1;
}

// How many kept terms take two values among the unmarked subjects of some
// stratum that has an unmarked case and an unmarked control: the pairs of
// unmarked subjects differ only in those terms, so their rows span at most
// that many dimensions.
std::size_t terms_that_vary(const StrataView& view, int nt, bool cases_second,
                            const std::vector<int>& kept, const std::vector<char>& marked) {
  std::vector<char> varies(kept.size(), 0);
  std::size_t count = 0;
  for (const StratumRange range : stratum_ranges(view)) {
    if (count == kept.size()) break;
    if (!has_both_groups(range)) continue;
    const Groups g = groups_of(range, cases_second);
    const int one = first_unmarked(marked, g.case_begin, g.case_end);
    if (one < 0 || first_unmarked(marked, g.control_begin, g.control_end) < 0) continue;
    for (std::size_t j = 0; j < kept.size(); ++j) {
      if (varies[j] != 0) continue;
      const double v = value(view, nt, one, kept[j]);
      for (int a = range.offset; a < range.offset + range.size && varies[j] == 0; ++a) {
        if (marked[a] == 0 && value(view, nt, a, kept[j]) != v) varies[j] = 1;
      }
      count += static_cast<std::size_t>(varies[j]);
    }
  }
  return count;
}

// The space of the pairs of unmarked subjects: within a stratum, those of
// one case with every control and of one control with every case span
// the differences of all of them. Once the basis spans every term that
// varies among them, every other row lies in it (what a row has off it is
// rounding, far below kNewDirection), so the rest are not added: where a
// term separates a few strata, it is constant among the others' pairs.
OrthonormalBasis unmarked_space(const StrataView& view, int nt, bool cases_second,
                                const std::vector<int>& kept, const Vector& scale,
                                const std::vector<char>& marked) {
  const std::size_t k = kept.size();
  const std::size_t spanned = terms_that_vary(view, nt, cases_second, kept, marked);
  OrthonormalBasis space(k);
  Vector e(k);
  const auto add = [&](int a, int c) {
    double largest = 0;
    for (std::size_t j = 0; j < k; ++j) {
      e[j] = (value(view, nt, a, kept[j]) - value(view, nt, c, kept[j])) / scale[j];
      largest = std::max(largest, std::fabs(e[j]));
    }
    if (largest == 0) return;
    for (double& v : e) v /= largest;
    space.add(e, kNewDirection);
  };
  for (const StratumRange range : stratum_ranges(view)) {
    if (!has_both_groups(range) || space.size() >= spanned) continue;
    const Groups g = groups_of(range, cases_second);
    const int one_case = first_unmarked(marked, g.case_begin, g.case_end);
    const int one_control = first_unmarked(marked, g.control_begin, g.control_end);
    if (one_case < 0 || one_control < 0) continue;
    for (int c = g.control_begin; c < g.control_end; ++c) {
      if (marked[c] == 0) add(one_case, c);
    }
    for (int a = g.case_begin; a < g.case_end; ++a) {
      if (marked[a] == 0 && a != one_case) add(a, one_control);
    }
  }
  return space;
}

Separation decide_by_programs(const StrataView& view, int nt, bool cases_second,
                              const std::vector<int>& kept, const Vector& scales,
                              const KnownOverlap& known, Separation result) {
  const std::size_t k = kept.size();
  const RowBlock rows = scaled_rows(view, nt, cases_second, kept, scales, known.marked);
  const LinearProgramSolution solution = support_program(rows, known.space.vectors());
  if (solution.status != LinearProgramStatus::optimal) {
    result.status = SeparationStatus::undecided;
    return result;
  }
  RowBlock positive{k, {}};
  OrthonormalBasis overlap_space = known.space;  // spanning the overlapping pairs
  bool any_positive = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::span<const double> row = rows.row(i);
    const double v = dot(row, solution.multipliers);
    if (v < -1e-6) {
      result.status = SeparationStatus::undecided;
      return result;
    }
    if (v > 0.5) {
      positive.add(row);
      any_positive = true;
      continue;
    }
    // The row space of the overlapping pairs; the terms outside it grow.
    if (overlap_space.size() < k) overlap_space.add(row, kNewDirection);
  }
  if (!any_positive) return result;
  result.separated = true;
  for (std::size_t j = 0; j < k; ++j)
    result.direction[kept[j]] = solution.multipliers[j] / scales[j];

  const Rows overlap = overlap_space.vectors();
  for (std::size_t j = 0; j < k; ++j) {
    Vector unit(k, 0.0);
    unit[j] = 1;
    if (overlap_space.distance(unit) <= kOutside) continue;
    Vector target(k, 0.0);
    target[j] = 1;
    const std::optional<bool> up = in_dual_cone(positive, overlap, target);
    target[j] = -1;
    const std::optional<bool> down = in_dual_cone(positive, overlap, target);
    if (!up || !down) {
      result.status = SeparationStatus::undecided;
      return result;
    }
    SeparationSign& sign = result.sign[kept[j]];
    if (*up && !*down) {
      sign = SeparationSign::grows;
    } else if (*down && !*up) {
      sign = SeparationSign::falls;
    } else if (!*up && !*down) {
      sign = SeparationSign::either;
    }
  }
  return result;
}

// The bytes the pairs' rows take, which the programs need at the least.
std::uint64_t pair_bytes(const StrataView& view, std::size_t k) {
  std::uint64_t pairs = 0;
  for (const StratumRange range : stratum_ranges(view))
    pairs += static_cast<std::uint64_t>(range.first) * static_cast<std::uint64_t>(range.second);
  return pairs * (2 * k * sizeof(double) + sizeof(std::size_t));
}

// The kept terms with their scales, and the terms left out; none when a
// value is not finite.
struct Terms {
  std::vector<int> kept;
  Vector scales;  // of the kept terms
  std::array<bool, kMaxTerms> left_out{};
};

// scales: every term's, from difference_scales (which gives the same
// figures whichever group is first).
Terms kept_terms(const StrataView& view, int nt, bool cases_second, const Vector& scales) {
  Terms terms;
  terms.kept = independent_terms(view, nt, cases_second, terms.left_out);
  for (const int r : terms.kept) terms.scales.push_back(scales[r]);
  return terms;
}

// The fit's estimates are those of the first group of each stratum as the
// case set; the rows' signs do not matter to the certificate, so it reads
// the strata that way.
bool certified(const StrataView& view, int nt, std::span<const double> estimates,
               const Terms& terms) {
  return estimates.size() == static_cast<std::size_t>(nt) &&
         Certificate(view, nt, false, estimates, terms.kept, terms.scales).holds();
}

// The floors of the certificates below, smallest first.
constexpr std::array<double, 3> kFloors = {1e-9, 1e-5, 1e-3};

// How a certificate at the first floor on every term ended: whether it
// held, and the subjects it left out (none when empty).
struct EveryTermCertificate {
  bool held = false;
  std::vector<char> left_out;
};

// A converged fit's certificate on every term, each scaled by its largest
// difference: where it holds with no subject below the floor, nothing can
// separate along any direction, so nothing separates along those of the
// kept terms either, and the sorting of the terms into kept and left out
// is not needed. Most often every term is kept, and this is the first
// certificate certified_in_part would try. None when a term's scale is 0.
std::optional<EveryTermCertificate> certificate_on_every_term(const StrataView& view, int nt,
                                                              std::span<const double> estimates,
                                                              const Vector& scales) {
  if (estimates.size() != static_cast<std::size_t>(nt)) return std::nullopt;
  if (std::ranges::any_of(scales, [](double v) { return !(v > 0); })) return std::nullopt;
  std::vector<int> every(static_cast<std::size_t>(nt));
  for (int r = 0; r < nt; ++r) every[r] = r;
  Certificate certificate(view, nt, false, estimates, every, scales, kFloors.front());
  EveryTermCertificate outcome;
  outcome.held = certificate.holds();
  if (outcome.held) outcome.left_out = certificate.take_left_out();
  return outcome;
}

// Where the estimates ran off along a separating direction, the pairs that
// direction raises carry weights near 0 and the others a positive
// combination near 0. The certificate on the pairs of subjects whose
// weights stay above a floor proves those pairs overlap; the programs then
// look only at the pairs of the others, few where a few strata separate.
// Floors are tried from the smallest; a certificate without a subject
// below its floor proves there is no separation at all, and gives none.
// Without a certificate no pair is known. `every`: the first floor's
// certificate where it was made on every term already, and every term is
// kept, so that it need not be made again.
std::optional<KnownOverlap> certified_in_part(const StrataView& view, int nt,
                                              std::span<const double> estimates, const Terms& terms,
                                              const EveryTermCertificate* every) {
  KnownOverlap known{.marked = {}, .space = OrthonormalBasis(terms.kept.size())};
  if (estimates.size() != static_cast<std::size_t>(nt)) return known;
  for (const double floor : kFloors) {
    std::vector<char> out;
    if (every != nullptr && floor == kFloors.front()) {
      if (!every->held) continue;
      out = every->left_out;
    } else {
      Certificate certificate(view, nt, false, estimates, terms.kept, terms.scales, floor);
      if (!certificate.holds()) continue;
      out = certificate.take_left_out();
    }
    if (std::find(out.begin(), out.end(), 1) == out.end()) return std::nullopt;
    known.marked = std::move(out);
    known.space = unmarked_space(view, nt, false, terms.kept, terms.scales, known.marked);
    return known;
  }
  return known;
}

Separation decide(const StrataView& view, int nt, bool cases_second,
                  std::span<const double> estimates, LeftOutTerms left_out) {
  Separation result;
  const std::optional<Vector> scales = difference_scales(view, nt, false);
  if (!scales) {
    result.status = SeparationStatus::undecided;
    return result;
  }
  std::optional<EveryTermCertificate> every;
  if (left_out == LeftOutTerms::not_wanted) {
    every = certificate_on_every_term(view, nt, estimates, *scales);
    if (every && every->held && std::ranges::find(every->left_out, 1) == every->left_out.end()) {
      return result;
    }
  }
  const Terms terms = kept_terms(view, nt, cases_second, *scales);
  result.left_out = terms.left_out;
  if (terms.kept.empty()) return result;
  bool all_kept = terms.kept.size() == static_cast<std::size_t>(nt);
  for (std::size_t j = 0; all_kept && j < terms.kept.size(); ++j) {
    all_kept = terms.kept[j] == static_cast<int>(j);
  }
  const std::optional<KnownOverlap> known =
      certified_in_part(view, nt, estimates, terms, every && all_kept ? &*every : nullptr);
  if (!known) return result;
  try {
    return decide_by_programs(view, nt, cases_second, terms.kept, terms.scales, *known, result);
  } catch (const std::bad_alloc&) {
    result.status = SeparationStatus::no_memory;
    result.bytes_needed = pair_bytes(view, terms.kept.size());
    return result;
  }
}

}  // namespace

Separation find_separation(const StrataView& view, int nt, bool cases_second,
                           std::span<const double> estimates, LeftOutTerms left_out) {
  if (nt <= 0 || nt > kMaxTerms) return Separation{};
  try {
    return decide(view, nt, cases_second, estimates, left_out);
  } catch (const std::bad_alloc&) {
    Separation result;
    result.status = SeparationStatus::no_memory;
    result.bytes_needed = static_cast<std::uint64_t>(view.subjects + view.strata) *
                          static_cast<std::uint64_t>(nt) * sizeof(double);
    return result;
  }
}

CertificatePass certificate_pass(const StrataView& view, int nt, std::span<const double> b,
                                 double floor, bool lanes) {
  CertificatePass result;
  const std::optional<Vector> scales = difference_scales(view, nt, false);
  if (!scales || b.size() != static_cast<std::size_t>(nt)) return result;
  std::vector<int> every(static_cast<std::size_t>(nt));
  for (int r = 0; r < nt; ++r) every[r] = r;
  Certificate certificate(view, nt, false, b, every, *scales, floor);
  Combination c;
  result.ok = certificate.first_pass(lanes, c, result.active);
  result.sum = c.sum;
  result.bound = c.bound;
  result.left_out = certificate.take_left_out();
  return result;
}

bool proves_no_separation(const StrataView& view, int nt, std::span<const double> estimates) {
  if (nt <= 0 || nt > kMaxTerms) return false;
  try {
    const std::optional<Vector> scales = difference_scales(view, nt, false);
    if (!scales) return false;
    const Terms terms = kept_terms(view, nt, false, *scales);
    return terms.kept.empty() || certified(view, nt, estimates, terms);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
