#include "stratafit/estimation/fit.h"

#include <cmath>

#include "stratafit/data/model_terms.h"

namespace {

// A pivot counts as zero when what remains of it is at most eps times the
// diagonal element. eps is 1.0E-6 as a single-precision constant.
const double kEps = static_cast<double>(1.0e-6f);
const double kEps2 = kEps * kEps;

constexpr int kIterationLimit = 50;
constexpr int kStateEntries = 12;  // enumeration state: subjects + 2

}  // namespace

// Healy's factorisation of a packed symmetric matrix (1-based indices in
// the comments and the loop variables; a(k) is a[k - 1]).
int cholesky_packed(const double* a, int n, double* u, int& nullity) {
  if (n <= 0) return 1;
  nullity = 0;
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
        if (w * w > std::fabs(a[kk - 1] * x)) return 2;
        u[k - 1] = 0;
      }
    }
    if (std::fabs(w) <= std::fabs(a[k - 1] * kEps)) {
      u[k - 1] = 0;
      ++nullity;
    } else {
      if (w < 0) return 2;
      u[k - 1] = std::sqrt(w);
    }
    j += icol;
  }
  return 0;
}

// Healy's generalised inverse: the factor's inverse is formed in place,
// row by row from the last; a zero pivot gives a zero row and column.
int invert_packed(const double* a, int n, double* c, int& nullity) {
  if (n <= 0) return 1;
  const int fault = cholesky_packed(a, n, c, nullity);
  if (fault != 0) return fault;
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
  return 0;
}

namespace {

// The limits of the enumeration: at most 10 subjects per stratum, and no
// more subjects in the strata than are stored.
bool within_limits(const StrataView& data, int n) {
  if (n < 0 || n > kMaxTerms) return false;
  if (data.strata < 0) return false;
  long long end = 0;
  for (int i = 0; i < data.strata; ++i) {
    if (data.first[i] < 0 || data.second[i] < 0) return false;
    if (data.first[i] + data.second[i] + 2 > kStateEntries) return false;
    end += data.first[i] + data.second[i];
  }
  return end <= data.subjects;
}

bool all_finite(const double* v, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

void finish(FitResult& result, int status, const double* b, int n) {
  result.status = status;
  for (int r = 0; r < n; ++r) result.coefficients[r] = b[r];
}

}  // namespace

void fit_model(const StrataView& data, int n, double* coefficients, double tolerance,
               bool switch_on, bool quiet, Unit& output, FitResult& result) {
  if (!quiet) {
    write_records(output,
                  R"~(/, " Convergence criterion = ", "MAX ABS((Bi[K]-Bi[K-1])/Bi[K])", /,)~"
                  R"~( " Iterations continue until ", "convergence criterion <=", F8.6, /)~",
                  {tolerance});
  }
  double* b = coefficients;
  std::array<double, kMaxTerms> b_old{};
  result.status = kFitConverged;
  if (!within_limits(data, n)) {
    finish(result, kFitTooLarge, b, n < 0 ? 0 : (n > kMaxTerms ? kMaxTerms : n));
    return;
  }
  // A model of CONSTANT alone has nothing to estimate: it is fitted as it
  // stands, and both model statistics are 0. (The factorisation would
  // refuse an empty matrix, and that is no failure of the data.)
  if (n == 0) {
    result.score_statistic = 0;
    result.likelihood_ratio = 0;
    return finish(result, kFitConverged, b, n);
  }

  Evaluation eval;
  std::array<double, kMaxTerms> delta{};
  FieldValues printed;
  printed.reserve(kMaxTerms);
  double l0 = 0;
  for (int k = 1;; ++k) {
    if (k > kIterationLimit) return finish(result, kFitIterationLimit, b, n);
    if (evaluate_likelihood(data, n, b, eval) != EvaluationStatus::ok) {
      return finish(result, kFitOverflow, b, n);
    }
    if (k == 1) l0 = eval.log_likelihood;
    int nullity = 0;
    double* c = result.covariance.data();
    if (invert_packed(eval.information.data(), n, c, nullity) != 0) {
      return finish(result, kFitNotPositive, b, n);
    }
    // delta = c U, c read as a symmetric matrix from its lower triangle.
    const double* u = eval.score.data();
    for (int i = 1; i <= n; ++i) {
      double sum = 0;
      for (int j = 1; j <= i; ++j) sum = sum + u[j - 1] * c[i * (i - 1) / 2 + j - 1];
      for (int j = i + 1; j <= n; ++j) sum = sum + u[j - 1] * c[j * (j - 1) / 2 + i - 1];
      delta[i - 1] = sum;
    }
    // A pivot only just above the zero threshold can blow the inverse up
    // beyond the range; the step is then not taken.
    if (!all_finite(c, n * (n + 1) / 2) || !all_finite(delta.data(), n)) {
      return finish(result, kFitOverflow, b, n);
    }
    for (int i = 0; i < n; ++i) b[i] = b[i] + delta[i];
    if (k == 1) {
      double score = 0;
      for (int i = 0; i < n; ++i) score = score + delta[i] * u[i];
      result.score_statistic = score;
    }
    const double gain = eval.log_likelihood - l0;
    // Largest relative change; coefficients that are exactly 0 are left out.
    double criterion = 0;
    for (int i = 0; i < n; ++i) {
      if (b[i] != 0) {
        const double change = std::fabs((b[i] - b_old[i]) / b[i]);
        if (change > criterion) criterion = change;
      }
    }
    if (!quiet && k > 1) {
      write_records(output, R"~(15X, " Step", I3, "   Convergence criterion =", F10.6)~",
                    {k, criterion});
    }
    if (criterion <= tolerance) {
      result.likelihood_ratio = 2 * gain;
      return finish(result, kFitConverged, b, n);
    }
    if (switch_on && !quiet) {
      printed.clear();
      for (int i = 0; i < n; ++i) printed.emplace_back(b[i]);
      write_records(output, "5X, G14.7, 5X, G14.7, 5X, G14.7, 5X, G14.7", printed);
    }
    for (int i = 0; i < n; ++i) b_old[i] = b[i];
  }
}
