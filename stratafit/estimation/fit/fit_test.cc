#include "stratafit/estimation/fit/fit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stratafit/data/model_terms.h"
#include "stratafit/estimation/core/test_support.h"

namespace {

// ---- Factorisation and generalised inverse --------------------------------

// Unpacks a packed lower triangle into a full symmetric matrix.
std::vector<std::vector<double>> full(const std::vector<double>& packed, int n) {
  std::vector<std::vector<double>> a(n, std::vector<double>(n));
  for (int r = 0; r < n; ++r) {
    for (int q = 0; q <= r; ++q) a[r][q] = a[q][r] = packed[r * (r + 1) / 2 + q];
  }
  return a;
}

std::vector<std::vector<double>> product(const std::vector<std::vector<double>>& a,
                                         const std::vector<std::vector<double>>& b) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> c(n, std::vector<double>(n, 0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t k = 0; k < n; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

TEST(InvertPacked, GeneralisedInverseOfPositiveSemiDefiniteMatrices) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> a;  // packed lower triangle
    int nullity;
    double tol;  // of a c a = a
  };
  const Case cases[] = {
      {"1 x 1", 1, {4}, 0, 1e-12},
      {"positive definite", 3, {4, 2, 10, -2, 2, 6}, 0, 1e-12},
      // the second predictor is twice the first: zero pivot in row 2
      {"dependent middle row", 3, {1, 2, 4, 0, 0, 3}, 1, 1e-12},
      {"all equal", 2, {1, 1, 1}, 1, 1e-12},
      {"zero matrix", 2, {0, 0, 0}, 2, 0},
      // the pivot left, 1e-7, is below eps times the diagonal: counts as
      // zero, so a c a matches a only to that precision
      {"nearly dependent", 2, {1, 1, 1 + 1e-7}, 1, 2e-7},
  };
  for (const Case& c : cases) {
    std::vector<double> inv(c.a.size(), -99);
    std::vector<double> a = c.a;
    const PackedOutcome inverted = invert_packed(a, c.n, inv);
    ASSERT_EQ(inverted.fault, PackedFault::none) << c.what;
    EXPECT_EQ(a, c.a) << c.what << ": the input is only read";
    EXPECT_EQ(inverted.nullity, c.nullity) << c.what;
    // a c a = a, and c is symmetric by storage.
    const auto fa = full(c.a, c.n);
    const auto aca = product(product(fa, full(inv, c.n)), fa);
    for (int i = 0; i < c.n; ++i) {
      for (int j = 0; j < c.n; ++j) EXPECT_NEAR(aca[i][j], fa[i][j], c.tol) << c.what;
    }
  }
  // A zero pivot gives a zero row and column: here row and column 2.
  std::vector<double> inv(6);
  const std::vector<double> a{1, 2, 4, 0, 0, 3};
  ASSERT_EQ(invert_packed(a, 3, inv).fault, PackedFault::none);
  const std::vector<double> want{1, 0, 0, 0, 0, 1.0 / 3};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(inv[k], want[k], 1e-15) << k;
  EXPECT_TRUE(inv[1] == 0 && inv[2] == 0 && inv[4] == 0) << "exact zeros";
  // A remaining pivot well above eps times the diagonal is kept.
  const std::vector<double> b{1, 1, 1 + 1e-5};
  const PackedOutcome kept = invert_packed(b, 2, inv);
  ASSERT_EQ(kept.fault, PackedFault::none);
  EXPECT_EQ(kept.nullity, 0);
  EXPECT_NEAR(inv[2], 1e5, 1e-3);
}

TEST(CholeskyPacked, FactorAndFaults) {
  std::vector<double> u(6);
  const std::vector<double> a{4, 2, 10, -2, 2, 6};
  ASSERT_EQ(cholesky_packed(a, 3, u).fault, PackedFault::none);
  // u(q, r), q <= r, at r(r-1)/2 + q: [2 1 -1; 0 3 1; 0 0 2].
  EXPECT_EQ(u, (std::vector<double>{2, 1, 3, -1, 1, 2}));

  struct Case {
    const char* what;
    int n;
    std::vector<double> a;
    PackedFault fault;
  };
  const Case faults[] = {
      {"no rows", 0, {1}, PackedFault::bad_order},
      {"fewer values than the order needs", 3, {1, 0, 1}, PackedFault::bad_order},
      {"negative diagonal", 1, {-1}, PackedFault::not_positive},
      {"indefinite", 2, {1, 2, 1}, PackedFault::not_positive},
      // zero pivot in row 1 but a non-zero element beside it
      {"zero diagonal, non-zero off-diagonal", 2, {0, 1, 1}, PackedFault::not_positive},
  };
  for (const Case& c : faults) {
    std::vector<double> out(3);
    EXPECT_EQ(cholesky_packed(c.a, c.n, out).fault, c.fault) << c.what;
    EXPECT_EQ(invert_packed(c.a, c.n, out).fault, c.fault) << c.what;
  }
}

// ---- Fits ------------------------------------------------------------------

// Strata held in vectors, n predictor values per subject.
struct Data {
  int n = 1;
  std::vector<int> first;
  std::vector<int> second;
  std::vector<double> x;

  void add(int m, std::vector<double> values) {
    const int t = static_cast<int>(values.size()) / n;
    first.push_back(m);
    second.push_back(t - m);
    x.insert(x.end(), values.begin(), values.end());
  }
  void pairs(int count, std::vector<double> values) {
    for (int i = 0; i < count; ++i) add(1, values);
  }
  StrataView view() const { return estimation_test::view_of(first, second, x, n); }
};

// 1:1 pairs: A with only the first subject exposed, B with only the other,
// and concordant pairs of both kinds.
Data discordant_pairs(int a, int b, int concordant) {
  Data d;
  d.pairs(a, {1, 0});
  d.pairs(b, {0, 1});
  d.pairs(concordant / 2, {1, 1});
  d.pairs(concordant - concordant / 2, {0, 0});
  return d;
}

// What the fit told its observer, in order.
struct Event {
  bool start = false;
  double value = 0;  // the tolerance, or the criterion
  int iteration = 0;
  bool converged = false;
  std::vector<double> b;
  bool operator==(const Event&) const = default;
};

struct Recorder : FitObserver {
  std::vector<Event> events;
  void on_start(double tolerance) override {
    events.push_back(Event{true, tolerance, 0, false, {}});
  }
  void on_step(const FitStep& step) override {
    events.push_back(
        Event{false, step.criterion, step.iteration, step.converged,
              std::vector<double>(step.coefficients.begin(), step.coefficients.end())});
  }
};

struct Fit {
  FitResult result;
  std::vector<double> b;
};

Fit run_fit(const Data& d, double tol, std::vector<double> start = {}) {
  Fit f;
  f.b = start.empty() ? std::vector<double>(d.n, 0.0) : start;
  fit_model(d.view(), std::span(f.b).first(d.n), tol, f.result);
  return f;
}

TEST(FitModel, DiscordantPairsMatchTheClosedForms) {
  const Fit f = run_fit(discordant_pairs(30, 10, 20), 1e-10);
  ASSERT_EQ(f.result.status, FitStatus::converged);
  const double a = 30, b = 10;
  EXPECT_NEAR(f.b[0], std::log(3.0), 1e-12);
  EXPECT_EQ(f.result.coefficients[0], f.b[0]);
  EXPECT_NEAR(f.result.score_statistic, 10.0, 1e-12);  // (A - B)^2 / (A + B)
  EXPECT_NEAR(f.result.likelihood_ratio,
              2 * (a * std::log(2 * a / (a + b)) + b * std::log(2 * b / (a + b))), 1e-10);
  EXPECT_NEAR(f.result.covariance[0], 1 / a + 1 / b, 1e-9);
}

TEST(FitModel, MonotoneLikelihoodEndsWithZeroVariance) {
  // Every first-group subject exposed: the coefficient grows until its
  // weight swamps the other's, then score and information are exactly 0.
  const Fit f = run_fit(discordant_pairs(10, 0, 0), 1e-4);
  ASSERT_EQ(f.result.status, FitStatus::converged);
  EXPECT_GT(f.b[0], 36.7);
  EXPECT_NEAR(f.result.score_statistic, 10.0, 1e-12);
  EXPECT_NEAR(f.result.likelihood_ratio, 20 * std::log(2.0), 1e-12);
  EXPECT_EQ(f.result.covariance[0], 0.0);
}

// Six predictors, each differing within its own pairs only, so the
// likelihood separates: coefficient r is ln(A_r / B_r).
Data six_predictors() {
  const int counts[6][2] = {{3, 1}, {2, 1}, {1, 2}, {4, 1}, {1, 3}, {5, 2}};
  Data d;
  d.n = 6;
  for (int r = 0; r < 6; ++r) {
    std::vector<double> exposed(12, 0), other(12, 0);
    exposed[r] = 1;    // first subject exposed
    other[6 + r] = 1;  // second subject exposed
    d.pairs(counts[r][0], exposed);
    d.pairs(counts[r][1], other);
  }
  return d;
}

TEST(FitModel, SeveralPredictorsConverge) {
  const Fit f = run_fit(six_predictors(), 1e-10);
  ASSERT_EQ(f.result.status, FitStatus::converged);
  const double want[6] = {std::log(3.0), std::log(2.0),     std::log(0.5),
                          std::log(4.0), std::log(1 / 3.0), std::log(2.5)};
  for (int r = 0; r < 6; ++r) EXPECT_NEAR(f.b[r], want[r], 1e-10) << r;
}

TEST(FitModel, ObserverHearsTheStartAndEveryStep) {
  const Data d = six_predictors();
  std::vector<double> b(6, 0.0);
  FitResult result;
  Recorder trace;
  fit_model(d.view(), std::span(b).first(6), 1e-4, result, StepRule::full_then_halved, &trace);
  ASSERT_EQ(result.status, FitStatus::converged);
  const std::vector<Event>& e = trace.events;
  ASSERT_GE(e.size(), 4u);
  EXPECT_TRUE(e[0].start);
  EXPECT_EQ(e[0].value, 1e-4);
  // Steps 1..K without gaps; only the last one converged, and its
  // coefficients are the estimates.
  for (std::size_t k = 1; k < e.size(); ++k) {
    EXPECT_FALSE(e[k].start);
    EXPECT_EQ(e[k].iteration, static_cast<int>(k));
    EXPECT_EQ(e[k].converged, k + 1 == e.size()) << k;
    EXPECT_EQ(e[k].b.size(), 6u);
    EXPECT_EQ(e[k].value <= 1e-4, k + 1 == e.size()) << k;
  }
  EXPECT_EQ(e.back().b, b);
  // The criterion of step 2 compares its coefficients with those of step 1.
  double largest = 0;
  for (int r = 0; r < 6; ++r) {
    largest = std::max(largest, std::fabs((e[2].b[r] - e[1].b[r]) / e[2].b[r]));
  }
  EXPECT_EQ(e[2].value, largest);
}

TEST(FitModel, FirstIterationEndsWhenNothingMovesOrTolIsLarge) {
  // Score 0 at the start: the step is 0, the criterion 0, only the header.
  {
    const Data d = discordant_pairs(5, 5, 4);
    std::vector<double> b{0};
    FitResult result;
    result.likelihood_ratio = result.score_statistic = 7;
    Recorder trace;
    fit_model(d.view(), std::span(b).first(1), 1e-4, result, StepRule::full_then_halved, &trace);
    EXPECT_EQ(result.status, FitStatus::converged);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(result.score_statistic, 0.0);
    EXPECT_EQ(result.likelihood_ratio, 0.0);
    ASSERT_EQ(trace.events.size(), 2u);
    EXPECT_EQ(trace.events[1], (Event{false, 0, 1, true, {0}}));
  }
  // TOL 1: the first relative change, 1, already meets it.
  const Fit f = run_fit(discordant_pairs(30, 10, 0), 1.0);
  EXPECT_EQ(f.result.status, FitStatus::converged);
  EXPECT_NEAR(f.b[0], 1.0, 1e-15);  // one step: U / I = 10 / 10
  EXPECT_EQ(f.result.likelihood_ratio, 0.0);
}

TEST(FitModel, ConstantAloneConvergesWithZeroStatistics) {
  FitResult result;
  result.score_statistic = result.likelihood_ratio = 7;
  Recorder trace;
  fit_model(discordant_pairs(3, 1, 0).view(), {}, 1e-4, result, StepRule::full_then_halved, &trace);
  EXPECT_EQ(result.status, FitStatus::converged);
  EXPECT_EQ(result.score_statistic, 0.0);
  EXPECT_EQ(result.likelihood_ratio, 0.0);
  EXPECT_EQ(trace.events, (std::vector<Event>{{true, 1e-4, 0, false, {}}})) << "only the start";
}

TEST(FitModel, DuplicatePredictorKeepsItsStartAndZeroVariance) {
  // Two identical predictors: the second's pivot is zero.
  Data single = discordant_pairs(30, 10, 20);
  Data twice;
  twice.n = 2;
  twice.first = single.first;
  twice.second = single.second;
  for (double v : single.x) {
    twice.x.push_back(v);
    twice.x.push_back(v);
  }
  const Fit one = run_fit(single, 1e-10);
  const Fit two = run_fit(twice, 1e-10, {0, 0.25});
  ASSERT_EQ(two.result.status, FitStatus::converged);
  EXPECT_EQ(two.b[1], 0.25);
  EXPECT_NEAR(two.b[0], std::log(3.0) - 0.25, 1e-10);
  EXPECT_EQ(two.result.covariance[1], 0.0);
  EXPECT_EQ(two.result.covariance[2], 0.0);
  EXPECT_NEAR(two.result.covariance[0], one.result.covariance[0], 1e-9);
}

TEST(FitModel, ExchangedGroupsGiveNegatedCoefficientsAndEqualStatistics) {
  const Data d = six_predictors();
  Data e = d;
  e.x.clear();
  for (std::size_t t = 0; t < d.x.size(); t += 12) {  // every stratum is a pair
    e.x.insert(e.x.end(), d.x.begin() + t + 6, d.x.begin() + t + 12);
    e.x.insert(e.x.end(), d.x.begin() + t, d.x.begin() + t + 6);
  }
  const Fit f = run_fit(d, 1e-10);
  const Fit g = run_fit(e, 1e-10);
  for (int r = 0; r < 6; ++r) EXPECT_NEAR(g.b[r], -f.b[r], 1e-10);
  EXPECT_NEAR(g.result.score_statistic, f.result.score_statistic, 1e-10);
  EXPECT_NEAR(g.result.likelihood_ratio, f.result.likelihood_ratio, 1e-10);
}

TEST(FitModel, FailuresLeaveUnwrittenFieldsAlone) {
  struct Case {
    const char* what;
    Data data;
    int n;
    double tol;
    std::vector<double> start;
    FitStatus status;
    bool coefficients_unchanged;
    bool score_written;
  };
  Data eleven;  // one stratum of 11 subjects
  eleven.add(1, std::vector<double>(11, 0.0));
  eleven.x[0] = 1;
  Data short_of_subjects = discordant_pairs(3, 1, 0);
  short_of_subjects.x.pop_back();  // the strata claim one subject more than stored
  Data big;                        // x of 1000 with a starting coefficient of 1: e^1000 overflows
  big.pairs(2, {1000, 0});
  big.pairs(1, {0, 1000});
  Data tiny;  // information about 1e-309: its inverse is beyond the range
  tiny.pairs(30, {1e-155, 0});
  tiny.pairs(10, {0, 1e-155});
  const Case cases[] = {
      {"stratum of 11", eleven, 1, 1e-4, {0.5}, FitStatus::too_large, true, false},
      {"too few subjects", short_of_subjects, 1, 1e-4, {0.5}, FitStatus::too_large, true, false},
      {"more terms than the fit holds",
       discordant_pairs(3, 1, 0),
       kMaxTerms + 1,
       1e-4,
       {},
       FitStatus::too_large,
       true,
       false},
      // a negative TOL is never met: the fit runs into the iteration limit
      {"iteration limit",
       discordant_pairs(30, 10, 0),
       1,
       -1,
       {0},
       FitStatus::iteration_limit,
       false,
       true},
      {"overflow", big, 1, 1e-4, {1}, FitStatus::overflow, true, false},
      {"inverse overflows", tiny, 1, 1e-4, {0}, FitStatus::overflow, true, false},
  };
  for (const Case& c : cases) {
    std::vector<double> b = c.start;
    b.resize(kMaxTerms + 1, 0.0);  // room for the case of too many terms
    const std::vector<double> before = b;
    FitResult result;
    result.score_statistic = 111;
    result.likelihood_ratio = 222;
    Recorder trace;
    fit_model(c.data.view(), std::span(b).first(c.n), c.tol, result, StepRule::full_then_halved,
              &trace);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.likelihood_ratio, 222) << c.what;
    EXPECT_EQ(result.score_statistic != 111, c.score_written) << c.what;
    EXPECT_EQ(b == before, c.coefficients_unchanged) << c.what;
    if (c.status != FitStatus::iteration_limit) {
      ASSERT_EQ(trace.events.size(), 1u) << c.what << ": only the start";
      EXPECT_TRUE(trace.events[0].start) << c.what;
    }
  }
}

// ---- Where full Newton steps fail -----------------------------------------

// 1:1 pairs of x = 10 or 0: the estimate is ln 3 / 10. From a start of 3
// the information is about 4e-10 and the full step lands near -3e11,
// where the weights underflow.
Data far_from_the_start() {
  Data d;
  d.pairs(30, {10, 0});
  d.pairs(10, {0, 10});
  return d;
}

TEST(FitModel, HalvedStepsFinishWhereFullStepsFail) {
  const Data d = far_from_the_start();
  std::vector<double> b{3};
  FitResult full;
  Recorder nothing;
  fit_model(d.view(), std::span(b).first(1), 1e-8, full, StepRule::full, &nothing);
  EXPECT_EQ(full.status, FitStatus::overflow);
  EXPECT_TRUE(nothing.events.empty()) << "a failed full fit tells nothing, not even its start";

  b = {3};
  FitResult halved;
  Recorder trace;
  fit_model(d.view(), std::span(b).first(1), 1e-8, halved, StepRule::halved, &trace);
  ASSERT_EQ(halved.status, FitStatus::converged);
  EXPECT_NEAR(b[0], std::log(3.0) / 10, 1e-12);
  EXPECT_NEAR(halved.covariance[0], (1.0 / 30 + 1.0 / 10) / 100, 1e-9);
  const std::vector<Event>& e = trace.events;
  ASSERT_GE(e.size(), 3u);
  EXPECT_TRUE(e[0].start);
  for (std::size_t k = 1; k < e.size(); ++k) {
    EXPECT_EQ(e[k].iteration, static_cast<int>(k)) << "steps are numbered without gaps";
  }

  // The default after failed full steps: the observer hears the halved
  // run alone, from its start.
  b = {3};
  FitResult again;
  Recorder replaced;
  fit_model(d.view(), std::span(b).first(1), 1e-8, again, StepRule::full_then_halved, &replaced);
  EXPECT_EQ(replaced.events, trace.events);

  // The default: full steps, then halved ones; the same figures, quietly.
  const Fit f = run_fit(d, 1e-8, {3});
  EXPECT_EQ(f.result.status, FitStatus::converged);
  EXPECT_EQ(f.b[0], b[0]);
  EXPECT_EQ(f.result.likelihood_ratio, halved.likelihood_ratio);
  EXPECT_EQ(f.result.score_statistic, halved.score_statistic);
}

// Halved steps that start where diverging full steps started take the full
// run's evaluations until their first halving: the fit, its statistics
// and its trace are those of a halved run that evaluates everything.
TEST(FitModel, HalvedStepsGiveTheSameFitWithTheFullRunsEvaluations) {
  Data separated;  // term 1 is higher in the case of every 1:3 set
  separated.n = 2;
  for (int i = 0; i < 12; ++i) {
    const double a = 0.37 * (i % 5) - 0.6;
    const double e = i % 3 == 0 ? 1.0 : 0.0;
    separated.add(1, {e + 40, a, e, a + 0.9, e, 1.3 - a, 0.5 * e, 0.2 * i});
  }
  struct Case {
    const char* what;
    Data data;
    std::vector<double> start;
    std::vector<double> halved_start;
  };
  const Case cases[] = {
      {"far from the start", far_from_the_start(), {3}, {3}},
      {"separated", separated, {0, 0}, {0, 0}},
      {"halved from another start", far_from_the_start(), {3}, {2}},
  };
  for (const Case& c : cases) {
    const int n = c.data.n;
    std::vector<double> b = c.start;
    FitResult full;
    Recorder quiet;
    StepMemory memory;
    fit_model(c.data.view(), std::span(b).first(n), 1e-8, full, StepRule::full, &quiet, &memory);
    EXPECT_TRUE(full.status == FitStatus::overflow || full.status == FitStatus::not_positive)
        << c.what;
    EXPECT_GE(memory.ended.size(), 1u) << c.what;

    std::vector<double> b1 = c.halved_start;
    std::vector<double> b2 = c.halved_start;
    FitResult r1;
    FitResult r2;
    Recorder t1;
    Recorder t2;
    fit_model(c.data.view(), std::span(b1).first(n), 1e-8, r1, StepRule::halved, &t1, &memory);
    fit_model(c.data.view(), std::span(b2).first(n), 1e-8, r2, StepRule::halved, &t2);
    EXPECT_EQ(b1, b2) << c.what;
    EXPECT_EQ(r1.status, r2.status) << c.what;
    EXPECT_EQ(r1.unbounded, r2.unbounded) << c.what;
    EXPECT_EQ(r1.covariance, r2.covariance) << c.what;
    EXPECT_EQ(r1.likelihood_ratio, r2.likelihood_ratio) << c.what;
    EXPECT_EQ(r1.score_statistic, r2.score_statistic) << c.what;
    EXPECT_EQ(t1.events, t2.events) << c.what;
  }
}

TEST(FitModel, FullStepsThatConvergeNeverHalve) {
  // From 0 the full steps converge: the default rule gives bit for bit the
  // fit of full steps alone, and its trace.
  const Data d = discordant_pairs(30, 10, 20);
  std::vector<double> b1{0};
  std::vector<double> b2{0};
  FitResult r1;
  FitResult r2;
  Recorder c1;
  Recorder c2;
  fit_model(d.view(), std::span(b1).first(1), 1e-4, r1, StepRule::full, &c1);
  fit_model(d.view(), std::span(b2).first(1), 1e-4, r2, StepRule::full_then_halved, &c2);
  EXPECT_EQ(r1.status, FitStatus::converged);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(r1.likelihood_ratio, r2.likelihood_ratio);
  EXPECT_GE(c1.events.size(), 3u);
  EXPECT_EQ(c1.events, c2.events);
}

TEST(FitModel, AliasedTermsAreFoundFromTheData) {
  struct Case {
    const char* what;
    Data data;
    std::vector<bool> aliased;
  };
  Data within;  // term 2 constant within each pair, with inexact values
  within.n = 2;
  within.add(1, {1, 0.1, 0, 0.1});
  within.add(1, {0, 0.7, 1, 0.7});
  within.add(1, {1, 2.3, 0, 2.3});
  Data empty_group = within;  // a stratum without a control is left out
  empty_group.add(2, {1, 5, 0, 6});
  Data differs = within;  // one pair in which term 2 differs
  differs.add(1, {1, 5, 0, 6});
  Data none;  // no stratum has both groups
  none.n = 2;
  none.add(0, {1, 1, 0, 0});
  const Case cases[] = {
      {"constant within pairs", within, {false, true}},
      {"a stratum with an empty group", empty_group, {false, true}},
      {"one pair differs", differs, {false, false}},
      {"no stratum in the likelihood", none, {false, false}},
  };
  for (const Case& c : cases) {
    const auto got = aliased_terms(c.data.view(), c.data.n);
    for (int r = 0; r < c.data.n; ++r) EXPECT_EQ(got[r], c.aliased[r]) << c.what << " term " << r;
  }
}

TEST(FitModel, AnAliasedTermTakesTheZeroPivot) {
  // Term 2 is 0.1 times the stratum number plus 0.3: constant within every
  // pair, its sums inexact. It keeps its coefficient 0 with a zero row and
  // column in the covariance, and term 1 is fitted as if it were absent.
  Data d;
  d.n = 2;
  Data alone = discordant_pairs(30, 10, 20);
  for (std::size_t i = 0; i < alone.first.size(); ++i) {
    const double v = 0.1 * static_cast<double>(i + 1) + 0.3;
    d.add(1, {alone.x[2 * i], v, alone.x[2 * i + 1], v});
  }
  const Fit f = run_fit(d, 1e-10);
  const Fit g = run_fit(alone, 1e-10);
  ASSERT_EQ(f.result.status, FitStatus::converged);
  EXPECT_EQ(f.b[1], 0.0);
  EXPECT_EQ(f.result.covariance[1], 0.0);
  EXPECT_EQ(f.result.covariance[2], 0.0);
  EXPECT_NEAR(f.b[0], g.b[0], 1e-12);
  EXPECT_NEAR(f.result.covariance[0], g.result.covariance[0], 1e-12);
  EXPECT_NEAR(f.result.likelihood_ratio, g.result.likelihood_ratio, 1e-10);
}

TEST(FitModel, StrataWithoutBothGroupsAreNotLimited) {
  // A pool of 12 controls without a case, and one of 11 cases without a
  // control, add nothing: the fit is that of the pairs alone.
  const Data pairs = discordant_pairs(30, 10, 20);
  Data pooled = pairs;
  pooled.add(0, std::vector<double>(12, 1.0));
  pooled.add(11, std::vector<double>(11, 0.0));
  const Fit f = run_fit(pooled, 1e-10);
  const Fit g = run_fit(pairs, 1e-10);
  ASSERT_EQ(f.result.status, FitStatus::converged);
  EXPECT_EQ(f.b, g.b);
  EXPECT_EQ(f.result.likelihood_ratio, g.result.likelihood_ratio);
}

TEST(FitModel, UnboundedEstimatesAreTold) {
  struct Case {
    const char* what;
    Data data;
    double tol;
    std::vector<bool> unbounded;
  };
  // Term 1 is higher in the case of every set (1:3 sets): its estimate
  // grows without bound; term 2, a continuous covariate, stays finite.
  Data separated;
  separated.n = 2;
  for (int i = 0; i < 12; ++i) {
    const double a = 0.37 * (i % 5) - 0.6;
    const double e = i % 3 == 0 ? 1.0 : 0.0;
    separated.add(1, {e + 0.5, a, e, a + 0.9, e, 1.3 - a, 0.5 * e, 0.2 * i});
  }
  Data slow = discordant_pairs(30, 10, 0);  // a negative TOL is never met
  const Case cases[] = {
      {"separated", separated, 1e-4, {true, false}},
      {"only out of iterations", slow, -1, {false}},
  };
  for (const Case& c : cases) {
    const Fit f = run_fit(c.data, c.tol);
    EXPECT_NE(f.result.status, FitStatus::converged) << c.what;
    for (int r = 0; r < c.data.n; ++r) {
      EXPECT_EQ(f.result.unbounded[r], c.unbounded[r]) << c.what << " term " << r;
    }
  }
}

// A predictor shifted by a constant leaves the conditional likelihood as it
// was; the fit must give the same figures whether the weights of the
// shifted values stay in range (shift 0) or not (a calendar year, 1E6),
// where the fallback computes them from predictors centred within each
// stratum. R's clogit figures (testdata/shift_reference.R, which builds the
// same designs) are the reference.
TEST(FitModel, AShiftedPredictorGivesTheSameFit) {
  struct Reference {
    double coefficient;
    double se;
  };
  struct Design {
    const char* what;
    Data data;
    std::vector<Reference> r;
    double likelihood_ratio;
  };
  auto pairs_of = [](std::vector<double> x, int n) {
    Data d;
    d.n = n;
    const std::size_t pair = 2 * static_cast<std::size_t>(n);
    for (std::size_t at = 0; at < x.size(); at += pair)
      d.add(1, std::vector<double>(x.begin() + at, x.begin() + at + pair));
    return d;
  };
  const std::vector<double> year = {1950, 1948, 1955, 1956, 1961, 1958,
                                    1947, 1946, 1952, 1953, 1959, 1957};
  const double d[] = {0.4, -0.4, 0.1,  -0.2, 0.3, 0.3,  -0.1, 0.2,
                      0.4, 0.0,  -0.3, -0.4, 0.2, -0.2, 0.0,  0.1};
  std::vector<double> near1000;
  for (double v : d) near1000.push_back(1000 + v);
  std::vector<double> year_smoking;  // case X, Z, then control X, Z
  for (int i = 1; i <= 40; ++i) {
    year_smoking.insert(year_smoking.end(), {1943.0 + (i * 7) % 13, i % 3 != 0 ? 1.0 : 0.0,
                                             1940.0 + (i * 5) % 13, i % 4 == 0 ? 1.0 : 0.0});
  }
  const Design designs[] = {
      {"six pairs of a year", pairs_of(year, 1), {{0.741742, 0.613911}}, 1.990654},
      {"within 0.4 of 1000", pairs_of(near1000, 1), {{3.860020, 3.006283}}, 2.585495},
      {"forty pairs of a year and smoking",
       pairs_of(year_smoking, 2),
       {{0.235802, 0.092217}, {1.868859, 0.709265}},
       22.839308},
  };
  for (const Design& design : designs) {
    for (double shift : {-1900.0, 0.0, 1e6}) {
      SCOPED_TRACE(std::string(design.what) + ", shift " + std::to_string(shift));
      Data shifted = design.data;
      // The shift goes to the first term; a year is shifted back to near 0.
      for (std::size_t t = 0; t < shifted.x.size(); t += static_cast<std::size_t>(shifted.n))
        shifted.x[t] += shift;
      const Fit f = run_fit(shifted, 1e-8);
      ASSERT_EQ(f.result.status, FitStatus::converged);
      for (int r = 0; r < shifted.n; ++r) {
        EXPECT_NEAR(f.b[r], design.r[r].coefficient, 2e-6) << "term " << r;
        EXPECT_NEAR(std::sqrt(f.result.covariance[r * (r + 1) / 2 + r]), design.r[r].se, 2e-6)
            << "term " << r;
      }
      EXPECT_NEAR(f.result.likelihood_ratio, design.likelihood_ratio, 2e-6);
    }
  }
}

// The likelihood on terms centred a piece at a time: the doubles of the
// whole centred copy, bit for bit, however the strata are cut into pieces.
// The strata are of several shapes (some beyond ten subjects, so that the
// recursion sums them), weighted (one weight 0), one with an empty group, and
// the first term lies far from zero, so that the centring shows.
TEST(EvaluateCentred, PiecesGiveTheDoublesOfTheWholeCentredCopy) {
  struct Design {
    const char* what;
    std::vector<std::pair<int, int>> shapes;
    bool weighted;
  };
  const Design designs[] = {
      {"shapes of every kind, weighted",
       {{1, 2}, {2, 5}, {1, 12}, {0, 3}, {3, 14}, {1, 1}, {4, 9}, {1, 10}, {2, 3}, {1, 2}},
       true},
      {"without weights", {{1, 10}, {1, 10}, {1, 2}, {2, 11}, {1, 4}}, false},
      // A stratum without subjects ends the centring: the strata after it
      // stand as they are, in the pieces as in the copy.
      {"a stratum without subjects", {{1, 3}, {2, 4}, {0, 0}, {1, 12}, {1, 3}}, true},
  };
  const int n = 3;
  for (const Design& design : designs) {
    SCOPED_TRACE(design.what);
    std::vector<int> first;
    std::vector<int> second;
    std::vector<double> x;
    std::vector<double> weights;
    double v = 0.37;
    for (const auto& [m, c] : design.shapes) {
      first.push_back(m);
      second.push_back(c);
      weights.push_back(static_cast<double>(weights.size() % 4));
      for (int t = 0; t < (m + c) * n; ++t) {
        v = std::fmod(v * 7.3 + 0.19, 1.0);
        x.push_back(t % n == 0 ? 1e3 + v : v - 0.5);
      }
    }
    StrataView data = estimation_test::view_of(first, second, x, n);
    if (design.weighted) data.weights = weights;
    CentredData centred;
    centre_within_strata(data, n, centred);

    const std::vector<double> zero(n, 0.0);
    const std::vector<double> b = {0.01, -1.3, 2.1};
    const double* const at[] = {zero.data(), b.data()};
    Evaluation want[2];
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(evaluate_likelihood(centred.view, n, at[k], want[k]), EvaluationStatus::ok);
    }
    // A stratum a piece, pieces of a few strata, one piece.
    for (const std::size_t piece_values : {std::size_t{1}, std::size_t{40}, kCentredPieceValues}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece_values) + " values");
      Evaluation got[2];
      ASSERT_EQ(evaluate_centred(data, n, at, got, piece_values), EvaluationStatus::ok);
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].log_likelihood),
                  std::bit_cast<std::uint64_t>(want[k].log_likelihood))
            << "point " << k;
        for (std::size_t r = 0; r < want[k].score.size(); ++r) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].score[r]),
                    std::bit_cast<std::uint64_t>(want[k].score[r]))
              << "point " << k << " U" << r;
        }
        for (std::size_t i = 0; i < want[k].information.size(); ++i) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].information[i]),
                    std::bit_cast<std::uint64_t>(want[k].information[i]))
              << "point " << k << " I" << i;
        }
      }
    }
    // Weights beyond the range in some stratum are an overflow, whichever
    // piece holds it.
    const std::vector<double> far = {0, 1e4, 0};
    const double* const beyond[] = {zero.data(), far.data()};
    Evaluation whole;
    ASSERT_EQ(evaluate_likelihood(centred.view, n, far.data(), whole), EvaluationStatus::overflow);
    Evaluation got[2];
    EXPECT_EQ(evaluate_centred(data, n, beyond, got, 40), EvaluationStatus::overflow);
  }
}

}  // namespace
