#include "stratafit/estimation/fit/fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "stratafit/data/model_terms.h"

namespace {

// A pivot counts as zero when what remains of it is at most eps times the
// diagonal element. eps is 1.0E-6 as a single-precision constant.
const double kEps = static_cast<double>(1.0e-6f);
const double kEps2 = kEps * kEps;

constexpr int kIterationLimit = 50;

// A Newton step that promises at most this gain, relative to the size of
// the log likelihood, has nothing left to gain.
constexpr double kFlat = 1e-12;

// A coefficient within this many standard errors of 0 is 0 to rounding.
constexpr double kRounding = 1e-10;

// A packed matrix of order n, and room for its result.
bool packed_fits(std::span<const double> a, int n, std::span<double> out) {
  if (n <= 0 || n > kMaxTerms) return false;
  const auto packed = static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2;
  return a.size() >= packed && out.size() >= packed;
}

}  // namespace

// Healy's factorisation of a packed symmetric matrix (1-based indices in
// the comments and the loop variables; a(k) is a[k - 1]).
PackedOutcome cholesky_packed(std::span<const double> a, int n, std::span<double> u) {
  if (!packed_fits(a, n, u)) return {PackedFault::bad_order, 0};
  int nullity = 0;
  int j = 1;
  int k = 0;
  int ii = 0;
  for (int icol = 1; icol <= n; ++icol) {
    ii += icol;
    const double x = a[ii - 1] * kEps2;
    int l = 0;
    int kk = 0;
    double w = 0;
    for (int irow = 1; irow <= icol; ++irow) {
      kk += irow;
      ++k;
      w = a[k - 1];
      int m = j;
      // w = a(irow, icol) - sum over i < irow of u(i, irow) u(i, icol)
      for (int i = 1; i <= irow; ++i) {
        ++l;
        if (i == irow) break;
        w = w - u[l - 1] * u[m - 1];
        ++m;
      }
      if (irow == icol) break;
      if (u[l - 1] != 0) {
        u[k - 1] = w / u[l - 1];
      } else {
        if (w * w > std::fabs(a[kk - 1] * x)) return {PackedFault::not_positive, nullity};
        u[k - 1] = 0;
      }
    }
    if (std::fabs(w) <= std::fabs(a[k - 1] * kEps)) {
      u[k - 1] = 0;
      ++nullity;
    } else {
      if (w < 0) return {PackedFault::not_positive, nullity};
      u[k - 1] = std::sqrt(w);
    }
    j += icol;
  }
  return {PackedFault::none, nullity};
}

// Healy's generalised inverse: the factor's inverse is formed in place,
// row by row from the last; a zero pivot gives a zero row and column.
PackedOutcome invert_packed(std::span<const double> a, int n, std::span<double> c) {
  if (!packed_fits(a, n, c)) return {PackedFault::bad_order, 0};
  const PackedOutcome factored = cholesky_packed(a, n, c);
  if (factored.fault != PackedFault::none) return factored;
  std::array<double, kMaxTerms + 1> w{};  // w[1..n]
  const int nn = n * (n + 1) / 2;
  int irow = n;
  int ndiag = nn;
  do {
    if (c[ndiag - 1] == 0) {
      int l = ndiag;
      for (int j = irow; j <= n; ++j) {
        c[l - 1] = 0;
        l += j;
      }
    } else {
      int l = ndiag;
      for (int i = irow; i <= n; ++i) {
        w[i] = c[l - 1];
        l += i;
      }
      int icol = n;
      int jcol = nn;
      int mdiag = nn;
      for (;;) {
        l = jcol;
        double x = 0;
        if (icol == irow) x = 1 / w[irow];
        int k = n;
        while (k != irow) {
          x = x - w[k] * c[l - 1];
          --k;
          --l;
          if (l > mdiag) l = l - k + 1;
        }
        c[l - 1] = x / w[irow];
        if (icol == irow) break;
        mdiag -= icol;
        --icol;
        --jcol;
      }
    }
    ndiag -= irow;
    --irow;
  } while (irow != 0);
  return factored;
}

namespace {

// The limits of the likelihood: no more subjects in a stratum that enters
// it than the view allows, and no more subjects in the strata than are
// stored. A stratum without a case or without a control adds nothing to
// the likelihood and is never enumerated, so its size is not limited.
bool within_limits(const StrataView& data, int n) {
  if (n < 0 || n > kMaxTerms) return false;
  if (data.strata < 0) return false;
  long long end = 0;
  for (const StratumRange s : stratum_ranges(data)) {
    if (s.first < 0 || s.second < 0) return false;
    const bool enumerated = s.first > 0 && s.second > 0;
    if (enumerated && s.size > data.stratum_subjects) return false;
    end += s.size;
  }
  return end <= data.subjects;
}

bool all_finite(const double* v, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

void finish(FitResult& result, FitStatus status, const double* b, int n) {
  result.status = status;
  for (int r = 0; r < n; ++r) result.coefficients[r] = b[r];
}

// What the observer is told. While full steps may still fail the events
// are held back and passed on only once the fit has ended without a
// failure, so that a failed attempt leaves nothing behind.
struct Trace {
  FitObserver* observer = nullptr;  // none when quiet
  bool held = false;
  struct Entry {
    bool start = false;  // on_start; otherwise on_step
    double value = 0;    // the tolerance, or the criterion
    int iteration = 0;
    bool converged = false;
    std::array<double, kMaxTerms> b{};
    int n = 0;
  };
  std::vector<Entry> entries;
};

void pass_on(FitObserver& observer, const Trace::Entry& e) {
  if (e.start) {
    observer.on_start(e.value);
  } else {
    observer.on_step(FitStep{e.iteration, e.value, e.converged,
                             std::span<const double>(e.b.data(), static_cast<std::size_t>(e.n))});
  }
}

void trace(Trace& t, const Trace::Entry& e) {
  if (t.observer == nullptr) return;
  if (t.held) {
    t.entries.push_back(e);
  } else {
    pass_on(*t.observer, e);
  }
}

void trace_start(Trace& t, double tolerance) {
  Trace::Entry e;
  e.start = true;
  e.value = tolerance;
  trace(t, e);
}

void trace_step(Trace& t, int iteration, double criterion, bool converged, const double* b, int n) {
  if (t.observer == nullptr) return;
  Trace::Entry e;
  e.iteration = iteration;
  e.value = criterion;
  e.converged = converged;
  e.n = n;
  for (int i = 0; i < n; ++i) e.b[i] = b[i];
  trace(t, e);
}

void release(Trace& t) {
  if (t.observer != nullptr) {
    for (const Trace::Entry& e : t.entries) pass_on(*t.observer, e);
  }
  t.entries.clear();
  t.held = false;
}

// The last accepted steps, for telling a monotone likelihood from a fit
// that merely ran out of iterations.
constexpr int kWindow = 5;
struct History {
  int count = 0;
  std::array<double, kWindow> log_likelihood{};
  std::array<std::array<double, kMaxTerms>, kWindow> delta{};
};

void remember(History& h, double log_likelihood, const double* delta, int n) {
  const int slot = h.count % kWindow;
  h.log_likelihood[slot] = log_likelihood;
  for (int r = 0; r < n; ++r) h.delta[slot][r] = delta[r];
  ++h.count;
}

// A term grows without bound when, over the last accepted steps, the log
// likelihood has stopped rising while the term's coefficient kept moving
// the same way with steps that do not shrink. (Near a finite maximum the
// steps shrink fast; in a monotone likelihood a term's step stays near a
// constant while the gain in the log likelihood vanishes.)
void mark_unbounded(const History& h, int n, const double* b, FitResult& result) {
  if (h.count < kWindow) return;
  const int oldest = h.count % kWindow;
  const int newest = (h.count - 1) % kWindow;
  const double gain = h.log_likelihood[newest] - h.log_likelihood[oldest];
  if (!(gain <= 1e-6)) return;
  for (int r = 0; r < n; ++r) {
    const double first = h.delta[oldest][r];
    const double last = h.delta[newest][r];
    bool one_way = first != 0 && std::fabs(last) >= 0.5 * std::fabs(first) &&
                   std::fabs(last) > 1e-8 * (1 + std::fabs(b[r]));
    for (int j = 0; j < kWindow && one_way; ++j) {
      const double d = h.delta[j][r];
      one_way = (d > 0) == (first > 0) && d != 0;
    }
    result.unbounded[r] = one_way;
  }
}

// A term alone separates the groups when, in every stratum that enters the
// likelihood, no first-group value is below any second-group value (or, the
// other way, none above), and some stratum has them apart: the likelihood
// then rises for ever as the term's coefficient grows in that direction.
// This catches what the trajectory cannot see once the likelihood has
// reached its supremum in the arithmetic and the steps are noise.
// std::fmin and std::fmax as the comparisons below read them (a NaN gives
// way to a number; of two zeros either will do), without a call each.
inline double lesser(double low, double v) { return v < low || std::isnan(low) ? v : low; }
inline double greater(double high, double v) { return v > high || std::isnan(high) ? v : high; }

void mark_separated(const StrataView& data, int n, FitResult& result) {
  for (int r = 0; r < n; ++r) {
    bool up = true;    // first group never below
    bool down = true;  // first group never above
    bool apart = false;
    for (const StratumRange s : stratum_ranges(data)) {
      if (!up && !down) break;
      const int m = s.first;
      const int t = s.size;
      const int off = s.offset;
      if (m == 0 || m == t) continue;
      double first_min = data.x[off * n + r];
      double first_max = first_min;
      for (int j = 1; j < m; ++j) {
        first_min = lesser(first_min, data.x[(off + j) * n + r]);
        first_max = greater(first_max, data.x[(off + j) * n + r]);
      }
      double second_min = data.x[(off + m) * n + r];
      double second_max = second_min;
      for (int j = m + 1; j < t; ++j) {
        second_min = lesser(second_min, data.x[(off + j) * n + r]);
        second_max = greater(second_max, data.x[(off + j) * n + r]);
      }
      if (first_min < second_max) up = false;
      if (first_max > second_min) down = false;
      if (first_min > second_max || first_max < second_min) apart = true;
    }
    if ((up || down) && apart) result.unbounded[r] = true;
  }
}

// One evaluation for a Newton step at b: the log likelihood, the
// generalised inverse c of the information and the step delta = c U.
// Returns the failure status, or converged when the step can be taken.
FitStatus evaluate_step(const StrataView& data, int n, const double* b,
                        const std::array<bool, kMaxTerms>& aliased, Evaluation& eval,
                        std::array<double, kPackedSize>& c, std::array<double, kMaxTerms>& delta) {
  FitStatus failure = FitStatus::converged;
  if (evaluate_likelihood(data, n, b, eval) != EvaluationStatus::ok) {
    failure = FitStatus::overflow;
  } else {
    // An aliased term: its score and its row and column of the
    // information are 0 exactly, so the factorisation gives it a zero
    // pivot instead of working on rounding noise.
    for (int r = 0; r < n; ++r) {
      if (!aliased[r]) continue;
      eval.score[r] = 0;
      for (int q = 0; q < n; ++q) {
        const int hi = q > r ? q : r;
        const int lo = q > r ? r : q;
        eval.information[hi * (hi + 1) / 2 + lo] = 0;
      }
    }
    if (invert_packed(eval.information, n, c).fault != PackedFault::none) {
      failure = FitStatus::not_positive;
    } else {
      // delta = c U, c read as a symmetric matrix from its lower triangle.
      const double* u = eval.score.data();
      for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int j = 0; j <= i; ++j) sum = sum + u[j] * c[i * (i + 1) / 2 + j];
        for (int j = i + 1; j < n; ++j) sum = sum + u[j] * c[j * (j + 1) / 2 + i];
        delta[i] = sum;
      }
      // A pivot only just above the zero threshold can blow the inverse up
      // beyond the range; the step is then not taken.
      if (!all_finite(c.data(), n * (n + 1) / 2) || !all_finite(delta.data(), n)) {
        failure = FitStatus::overflow;
      }
    }
  }
  return failure;
}

// A run's use of a StepMemory: adding each evaluation to it, or taking
// them from it in turn while the coefficients match.
struct EvaluationLog {
  StepMemory* memory = nullptr;
  bool recording = false;
  std::size_t next = 0;  // the next kept evaluation a replay may take
};

std::size_t kept_size(int n) {
  const auto terms = static_cast<std::size_t>(n);
  return 3 * terms + 1 + terms * (terms + 1);
}

// evaluate_step, or the memory's next evaluation when it was made at
// exactly these coefficients; a replay ends at the first that differs.
FitStatus evaluate_logged(EvaluationLog& log, const StrataView& data, int n, const double* b,
                          const std::array<bool, kMaxTerms>& aliased, Evaluation& eval,
                          std::array<double, kPackedSize>& c,
                          std::array<double, kMaxTerms>& delta) {
  const auto packed = static_cast<std::size_t>(n * (n + 1) / 2);
  StepMemory* m = log.memory;
  if (m != nullptr && !log.recording && log.next < m->ended.size()) {
    const double* e = m->kept.data() + log.next * kept_size(n);
    if (std::equal(b, b + n, e)) {
      eval.log_likelihood = e[n];
      e += n + 1;
      std::copy(e, e + n, eval.score.begin());
      std::copy(e + n, e + n + packed, eval.information.begin());
      std::copy(e + n + packed, e + n + 2 * packed, c.begin());
      std::copy(e + n + 2 * packed, e + 2 * n + 2 * packed, delta.begin());
      return m->ended[log.next++];
    }
    log.next = m->ended.size();
  }
  const FitStatus failure = evaluate_step(data, n, b, aliased, eval, c, delta);
  if (m != nullptr && log.recording) {
    std::vector<double>& k = m->kept;
    k.insert(k.end(), b, b + n);
    k.push_back(eval.log_likelihood);
    k.insert(k.end(), eval.score.begin(), eval.score.begin() + n);
    k.insert(k.end(), eval.information.begin(), eval.information.begin() + packed);
    k.insert(k.end(), c.begin(), c.begin() + packed);
    k.insert(k.end(), delta.begin(), delta.begin() + n);
    m->ended.push_back(failure);
  }
  return failure;
}

// One run of the iteration from the coefficients in b. With halving, a
// step after which the log likelihood falls or cannot be evaluated is
// halved (the coefficients move halfway back to where the step started)
// within the same iteration; the iteration limit counts Newton steps, and
// the convergence test is made on each of them as in the full iteration.
struct Iteration {
  FitStatus status = FitStatus::converged;
  // Whether any evaluation overflowed or its information could not be
  // factorised.
  bool failed_evaluation = false;
};

Iteration iterate(const StrataView& data, int n, double* b, double tolerance, bool halving,
                  const std::array<bool, kMaxTerms>& aliased, Trace& t, FitResult& result,
                  EvaluationLog log) {
  bool failed_evaluation = false;
  Evaluation eval;
  std::array<double, kMaxTerms> delta{};
  std::array<double, kMaxTerms> b_old{};   // the criterion compares with 0 at first
  std::array<double, kMaxTerms> b_from{};  // where the last accepted step started
  std::array<double, kPackedSize> c{};
  History history;
  double l0 = 0;
  double l_from = 0;
  double promised = 0;  // U'I^-U at the point the last accepted step started from
  for (int k = 1;; ++k) {
    if (k > kIterationLimit) {
      mark_unbounded(history, n, b, result);
      return {FitStatus::iteration_limit, failed_evaluation};
    }
    FitStatus failure = evaluate_logged(log, data, n, b, aliased, eval, c, delta);
    if (failure != FitStatus::converged) failed_evaluation = true;
    // A step after which the log likelihood falls or cannot be evaluated
    // is halved until it rises; halving that no longer moves the
    // coefficients ends the fit.
    while (halving && k > 1 && (failure != FitStatus::converged || eval.log_likelihood < l_from)) {
      bool moved = false;
      for (int i = 0; i < n; ++i) {
        const double half = (b[i] + b_from[i]) / 2;
        if (half != b[i]) moved = true;
        b[i] = half;
      }
      if (!moved) {
        // No part of a Newton step raises the log likelihood, and the
        // step's own promise was within rounding of it: the point the step
        // started from is the maximum, as far as doubles can tell.
        if (failure == FitStatus::converged && promised <= kFlat * (1 + std::fabs(l_from))) {
          for (int i = 0; i < n; ++i) b[i] = b_from[i];
          trace_step(t, k, 0, true, b, n);
          result.likelihood_ratio = 2 * (l_from - l0);
          return {FitStatus::converged, failed_evaluation};
        }
        mark_unbounded(history, n, b, result);
        return {failure != FitStatus::converged ? failure : FitStatus::iteration_limit,
                failed_evaluation};
      }
      failure = evaluate_logged(log, data, n, b, aliased, eval, c, delta);
      if (failure != FitStatus::converged) failed_evaluation = true;
    }
    if (failure != FitStatus::converged) {
      if (halving) mark_unbounded(history, n, b, result);
      return {failure, failed_evaluation};
    }
    if (k == 1) l0 = eval.log_likelihood;
    result.covariance = c;
    for (int i = 0; i < n; ++i) b_from[i] = b[i];
    l_from = eval.log_likelihood;
    promised = 0;
    for (int i = 0; i < n; ++i) promised = promised + delta[i] * eval.score[i];
    for (int i = 0; i < n; ++i) b[i] = b[i] + delta[i];
    if (k == 1) {
      double score = 0;
      for (int i = 0; i < n; ++i) score = score + delta[i] * eval.score[i];
      result.score_statistic = score;
    }
    const double gain = eval.log_likelihood - l0;
    remember(history, eval.log_likelihood, delta.data(), n);
    // Largest relative change; coefficients that are exactly 0 are left out,
    // and so are those whose value and change are both rounding beside
    // their standard error: an estimate of exactly 0 (by the symmetry of
    // the data) wanders at 1E-16, where the relative change never settles.
    double criterion = 0;
    for (int i = 0; i < n; ++i) {
      const double noise = kRounding * std::sqrt(std::fabs(c[i * (i + 1) / 2 + i]));
      if (std::fabs(b[i]) <= noise && std::fabs(b[i] - b_old[i]) <= noise) continue;
      if (b[i] != 0) {
        const double change = std::fabs((b[i] - b_old[i]) / b[i]);
        if (change > criterion) criterion = change;
      }
    }
    const bool converged = criterion <= tolerance;
    trace_step(t, k, criterion, converged, b, n);
    if (converged) {
      result.likelihood_ratio = 2 * gain;
      return {FitStatus::converged, failed_evaluation};
    }
    // The next step is measured from the point it starts from.
    for (int i = 0; i < n; ++i) b_old[i] = b[i];
  }
}

}  // namespace

namespace {

// Writes the rows of one stratum (subjects from..to-1 of `data`) into
// `out`, each term less its mean over the stratum when `centring`; as they
// stand otherwise.
void centre_stratum(const StrataView& data, std::size_t terms, std::size_t from, std::size_t to,
                    bool centring, double* out) {
  const double* x = data.x.data();
  if (!centring) {
    std::copy(x + from * terms, x + to * terms, out);
    return;
  }
  const auto size = static_cast<int>(to - from);
  for (std::size_t r = 0; r < terms; ++r) {
    double sum = 0;
    for (std::size_t t = from; t < to; ++t) sum += x[t * terms + r];
    const double mean = sum / size;
    for (std::size_t t = from; t < to; ++t) out[(t - from) * terms + r] = x[t * terms + r] - mean;
  }
}

}  // namespace

void centre_within_strata(const StrataView& data, int n, CentredData& centred) {
  centred.x.assign(data.x.begin(), data.x.end());
  centred.view = data;
  centred.view.x = centred.x;
  const std::size_t terms = static_cast<std::size_t>(n);
  for (const StratumRange s : stratum_ranges(data)) {
    const auto from = static_cast<std::size_t>(s.offset);
    const auto to = from + static_cast<std::size_t>(s.size);
    if (s.size <= 0 || to * terms > centred.x.size()) break;
    centre_stratum(data, terms, from, to, true, centred.x.data() + from * terms);
  }
}

namespace {

// Whether a view's strata can be taken a piece at a time: group sizes that
// are not negative, sizes (and weights, if any) for every stratum, and rows
// for every subject they count.
bool in_pieces(const StrataView& data, int n) {
  if (data.strata < 0 || n < 0) return false;
  const auto strata = static_cast<std::size_t>(data.strata);
  if (data.first.size() < strata || data.second.size() < strata) return false;
  if (!data.weights.empty() && data.weights.size() < strata) return false;
  std::size_t subjects = 0;
  for (const StratumRange s : stratum_ranges(data)) {
    if (s.first < 0 || s.second < 0) return false;
    subjects += static_cast<std::size_t>(s.first) + static_cast<std::size_t>(s.second);
  }
  return subjects * static_cast<std::size_t>(n) <= data.x.size();
}

}  // namespace

EvaluationStatus evaluate_centred(const StrataView& data, int n, std::span<const double* const> at,
                                  std::span<Evaluation> results, std::size_t piece_values) {
  const std::size_t points = std::min(at.size(), results.size());
  if (!in_pieces(data, n)) {
    // Sizes the pieces cannot be cut from: the whole copy, as it reads.
    CentredData centred;
    centre_within_strata(data, n, centred);
    for (std::size_t k = 0; k < points; ++k) {
      if (evaluate_likelihood(centred.view, n, at[k], results[k]) != EvaluationStatus::ok)
        return EvaluationStatus::overflow;
    }
    return EvaluationStatus::ok;
  }
  for (std::size_t k = 0; k < points; ++k) {
    results[k].log_likelihood = 0;
    results[k].score.fill(0);
    results[k].information.fill(0);
  }
  const auto terms = static_cast<std::size_t>(n);
  const auto size_of = [&](int i) {
    const auto at_i = static_cast<std::size_t>(i);
    return static_cast<std::size_t>(data.first[at_i]) + static_cast<std::size_t>(data.second[at_i]);
  };
  std::vector<double> piece_x;
  // centre_within_strata stops centring at a stratum without subjects and
  // leaves the strata from there on as they stand; so do the pieces.
  bool centring = true;
  std::size_t offset = 0;  // the first subject of the piece
  for (int begin = 0; begin < data.strata;) {
    // Consecutive strata up to piece_values values, one at least.
    int end = begin;
    std::size_t subjects = 0;
    do {
      subjects += size_of(end);
      ++end;
    } while (end < data.strata && (subjects + size_of(end)) * terms <= piece_values);
    if (piece_x.size() < subjects * terms) piece_x.resize(subjects * terms);
    std::size_t from = offset;
    for (int i = begin; i < end; ++i) {
      const std::size_t to = from + size_of(i);
      if (to == from) centring = false;
      centre_stratum(data, terms, from, to, centring, piece_x.data() + (from - offset) * terms);
      from = to;
    }
    const auto first = static_cast<std::size_t>(begin);
    const auto count = static_cast<std::size_t>(end - begin);
    StrataView piece = data;
    piece.strata = end - begin;
    piece.first = data.first.subspan(first, count);
    piece.second = data.second.subspan(first, count);
    if (!data.weights.empty()) piece.weights = data.weights.subspan(first, count);
    piece.subjects = static_cast<int>(subjects);
    piece.x = std::span<const double>(piece_x).first(subjects * terms);
    for (std::size_t k = 0; k < points; ++k) {
      if (add_likelihood(piece, n, at[k], results[k]) != EvaluationStatus::ok)
        return EvaluationStatus::overflow;
    }
    offset += subjects;
    begin = end;
  }
  return EvaluationStatus::ok;
}

std::array<bool, kMaxTerms> aliased_terms(const StrataView& data, int n) {
  std::array<bool, kMaxTerms> aliased{};
  if (n < 0 || n > kMaxTerms) return aliased;
  for (int r = 0; r < n; ++r) aliased[r] = true;
  bool any = false;
  for (const StratumRange s : stratum_ranges(data)) {
    const int t = s.size;
    const int off = s.offset;
    if (s.first == 0 || s.second == 0) continue;
    any = true;
    for (int r = 0; r < n; ++r) {
      const double v = data.x[off * n + r];
      for (int j = 1; j < t && aliased[r]; ++j) {
        if (!(data.x[(off + j) * n + r] == v)) aliased[r] = false;
      }
    }
  }
  // With no stratum in the likelihood there is nothing to compare.
  if (!any) aliased.fill(false);
  return aliased;
}

namespace {

// The rank of an information with the aliased terms' rows and columns
// cleared; n when it cannot be factorised.
int rank_of(Evaluation& eval, int n, const std::array<bool, kMaxTerms>& aliased) {
  for (int r = 0; r < n; ++r) {
    if (!aliased[r]) continue;
    for (int q = 0; q < n; ++q) {
      const int hi = q > r ? q : r;
      const int lo = q > r ? r : q;
      eval.information[hi * (hi + 1) / 2 + lo] = 0;
    }
  }
  std::array<double, kPackedSize> u{};
  const PackedOutcome factored = cholesky_packed(eval.information, n, u);
  if (factored.fault != PackedFault::none) return n;
  return n - factored.nullity;
}

// The rank of the information at 0; n when it cannot be evaluated or
// factorised.
int rank_at_zero(const StrataView& data, int n, const std::array<bool, kMaxTerms>& aliased) {
  const std::array<double, kMaxTerms> zero{};
  Evaluation eval;
  if (evaluate_likelihood(data, n, zero.data(), eval) != EvaluationStatus::ok) return n;
  return rank_of(eval, n, aliased);
}

// The same on the terms centred within strata.
int centred_rank_at_zero(const StrataView& data, int n,
                         const std::array<bool, kMaxTerms>& aliased) {
  const std::array<double, kMaxTerms> zero{};
  const double* const at[] = {zero.data()};
  Evaluation eval;
  if (evaluate_centred(data, n, at, std::span(&eval, 1)) != EvaluationStatus::ok) return n;
  return rank_of(eval, n, aliased);
}

// The information sums products of the terms as they stand, so a term far
// from zero beside its spread within the strata (E stored as E + 1E8)
// loses its variance to cancellation, and its pivot looks zero. Where some
// term lies more than kFarFromZero times its largest centred value from
// zero, and the centred terms have a higher rank than the terms as they
// stand, the fit runs on the centred terms; elsewhere on the data as they
// are, whose figures the cancellation cannot touch.
constexpr double kFarFromZero = 1e3;

// Whether some term lies more than kFarFromZero times its largest centred
// value from zero. The means are those of centre_within_strata.
bool far_from_zero(const StrataView& data, int n, const std::array<bool, kMaxTerms>& aliased) {
  const auto terms = static_cast<std::size_t>(n);
  for (std::size_t r = 0; r < terms; ++r) {
    if (aliased[r]) continue;
    double raw = 0;
    double spread = 0;
    for (const StratumRange s : stratum_ranges(data)) {
      const auto from = static_cast<std::size_t>(s.offset);
      const auto to = from + static_cast<std::size_t>(s.size);
      if (s.size <= 0 || to * terms > data.x.size()) break;
      double sum = 0;
      for (std::size_t t = from; t < to; ++t) sum += data.x[t * terms + r];
      const double mean = sum / s.size;
      for (std::size_t t = from; t < to; ++t) {
        raw = std::max(raw, std::fabs(data.x[t * terms + r]));
        spread = std::max(spread, std::fabs(data.x[t * terms + r] - mean));
      }
    }
    if (raw > kFarFromZero * spread) return true;
  }
  return false;
}

// Fills `centred` and says yes when the fit must run on it.
bool centring_needed(const StrataView& data, int n, const std::array<bool, kMaxTerms>& aliased,
                     CentredData& centred) {
  if (!far_from_zero(data, n, aliased)) return false;
  // The ranks are compared without a copy; only a fit that runs on the
  // centred terms needs them whole.
  if (centred_rank_at_zero(data, n, aliased) <= rank_at_zero(data, n, aliased)) return false;
  centre_within_strata(data, n, centred);
  return true;
}

}  // namespace

int model_rank(const StrataView& data, int n) {
  if (n <= 0 || n > kMaxTerms || !within_limits(data, n)) return 0;
  // On the terms centred within strata: the same information, without the
  // cancellation that makes a shifted term look constant.
  return centred_rank_at_zero(data, n, aliased_terms(data, n));
}

void fit_model(const StrataView& data, std::span<double> coefficients, double tolerance,
               FitResult& result, StepRule rule, FitObserver* observer, StepMemory* memory) {
  const int n = static_cast<int>(coefficients.size());
  Trace t;
  t.observer = observer;
  // The trace is held until the run it belongs to is known to stand.
  t.held = true;
  bool halved_trace = rule == StepRule::halved;
  trace_start(t, tolerance);
  double* b = coefficients.data();
  result.status = FitStatus::converged;
  result.unbounded.fill(false);
  if (!within_limits(data, n)) {
    release(t);
    finish(result, FitStatus::too_large, b, n < 0 ? 0 : (n > kMaxTerms ? kMaxTerms : n));
    return;
  }
  // A model of CONSTANT alone has nothing to estimate: it is fitted as it
  // stands, and both model statistics are 0. (The factorisation would
  // refuse an empty matrix, and that is no failure of the data.)
  if (n == 0) {
    release(t);
    result.score_statistic = 0;
    result.likelihood_ratio = 0;
    return finish(result, FitStatus::converged, b, n);
  }

  const std::array<bool, kMaxTerms> aliased = aliased_terms(data, n);
  CentredData centred_first;
  const bool centred_from_start = centring_needed(data, n, aliased, centred_first);
  const StrataView& view = centred_from_start ? centred_first.view : data;
  std::array<double, kMaxTerms> start{};
  for (int i = 0; i < n; ++i) start[i] = b[i];
  // Full steps fill the memory; halved steps on the same data read it.
  StepMemory own;
  if (memory == nullptr && rule == StepRule::full_then_halved) memory = &own;
  EvaluationLog log;
  const bool same_data = memory != nullptr && memory->data == data.x.data() &&
                         memory->values == data.x.size() && memory->n == n;
  if (rule == StepRule::halved && same_data) log.memory = memory;
  if (rule != StepRule::halved) {
    if (memory != nullptr) {
      *memory = StepMemory{data.x.data(), data.x.size(), n, {}, {}};
      log = {memory, true, 0};
    }
    const FitStatus status = iterate(view, n, b, tolerance, false, aliased, t, result, log).status;
    log.recording = false;
    const bool diverged = status == FitStatus::overflow || status == FitStatus::not_positive;
    if (!diverged) {
      if (status != FitStatus::converged) mark_separated(view, n, result);
      release(t);
      return finish(result, status, b, n);
    }
    if (rule == StepRule::full) return finish(result, status, b, n);
    // The same fit again from the same start, with halved steps; its trace
    // replaces the failed one.
    for (int i = 0; i < n; ++i) b[i] = start[i];
    t.entries.clear();
    trace_start(t, tolerance);
    halved_trace = true;
    result.unbounded.fill(false);
  }
  // Halved steps on the data as they stand; their trace is held until it
  // is known to stand. Where they too end in a weight out of range or an
  // information that cannot be factorised, or converge only because
  // halving stopped short of the range (a calendar year's weights overflow
  // near b = 0.36), they run again from the same start on the predictors
  // centred within each stratum, where a shift of a predictor changes no
  // weight.
  const FitResult before = result;
  const Iteration halved = iterate(view, n, b, tolerance, true, aliased, t, result, log);
  FitStatus status = halved.status;
  // A run that met a weight out of range (or an information it could not
  // factorise) is done again centred, unless a term separates the groups:
  // its run meets the range while the estimate grows, and keeps its
  // figures. A run that never met the range keeps its figures too. The
  // groups are judged on the data alone: a run that keeps meeting the range
  // wanders, and its trajectory would mark a term with a finite estimate.
  FitResult separated = result;
  separated.unbounded.fill(false);
  mark_separated(view, n, separated);
  const bool any_separated = std::find(separated.unbounded.begin(), separated.unbounded.end(),
                                       true) != separated.unbounded.end();
  if (halved.failed_evaluation && !any_separated && !centred_from_start) {
    CentredData centred;
    centre_within_strata(view, n, centred);
    for (int i = 0; i < n; ++i) b[i] = start[i];
    result = before;
    t.entries.clear();
    trace_start(t, tolerance);
    status = iterate(centred.view, n, b, tolerance, true, aliased, t, result, {}).status;
  }
  if (halved_trace) release(t);
  // Halved steps can creep towards a supremum and meet the convergence rule
  // on ever smaller steps. A term that alone separates the groups has no
  // finite estimate, so such a fit has not converged. (The groups were
  // judged above, on the same data.)
  for (int r = 0; r < n; ++r) {
    if (separated.unbounded[r]) result.unbounded[r] = true;
  }
  if (status == FitStatus::converged &&
      std::find(result.unbounded.begin(), result.unbounded.end(), true) != result.unbounded.end()) {
    status = FitStatus::iteration_limit;
  }
  finish(result, status, b, n);
}
