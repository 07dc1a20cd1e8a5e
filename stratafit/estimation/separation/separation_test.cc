#include "stratafit/estimation/separation/separation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "stratafit/estimation/core/test_support.h"
#include "stratafit/estimation/fit/fit.h"
#include "stratafit/estimation/separation/simplex.h"

namespace {

// Strata in the fit's layout: the first group of each stratum first.
struct Design {
  std::vector<int> first, second;
  std::vector<double> x;
  int nt = 1;
  bool cases_second = false;

  // One stratum: the cases' rows, then the controls' rows.
  void add(const std::vector<std::vector<double>>& cases,
           const std::vector<std::vector<double>>& controls) {
    const auto& a = cases_second ? controls : cases;
    const auto& b = cases_second ? cases : controls;
    first.push_back(static_cast<int>(a.size()));
    second.push_back(static_cast<int>(b.size()));
    for (const auto& row : a) x.insert(x.end(), row.begin(), row.end());
    for (const auto& row : b) x.insert(x.end(), row.begin(), row.end());
  }
  // n pairs with the same case row and control row.
  void pairs(int n, const std::vector<double>& case_row, const std::vector<double>& control_row) {
    for (int i = 0; i < n; ++i) add({case_row}, {control_row});
  }
  [[nodiscard]] StrataView view() const { return estimation_test::view_of(first, second, x, nt); }
};

// The signs as text, one character per term: "+", "-", "?" (either way),
// "." (finite), "x" (left out).
std::string signs(const Design& d) {
  const Separation s = find_separation(d.view(), d.nt, d.cases_second);
  EXPECT_EQ(s.status, SeparationStatus::ok);
  std::string text;
  for (int r = 0; r < d.nt; ++r) {
    if (s.left_out[r]) {
      text += 'x';
      continue;
    }
    switch (s.sign[r]) {
      case SeparationSign::none:
        text += '.';
        break;
      case SeparationSign::grows:
        text += '+';
        break;
      case SeparationSign::falls:
        text += '-';
        break;
      case SeparationSign::either:
        text += '?';
        break;
    }
  }
  bool any = false;
  for (int r = 0; r < d.nt; ++r) any = any || s.sign[r] != SeparationSign::none;
  EXPECT_EQ(s.separated, any) << text;
  return text;
}

// Cases of pairs given as the case-minus-control differences (the control
// at 0), for designs where only the differences matter.
Design from_differences(const std::vector<std::vector<double>>& rows, bool cases_second = false) {
  Design d;
  d.nt = static_cast<int>(rows.front().size());
  d.cases_second = cases_second;
  for (const auto& row : rows) d.add({row}, {std::vector<double>(row.size(), 0.0)});
  return d;
}

TEST(Separation, ConesOfPairs) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    const char* want;
  };
  const Case cases[] = {
      {"one term, every case above its control", {{1}, {1}, {0}}, "+"},
      {"one term, every case below", {{-1}, {0}, {-2}}, "-"},
      {"one term both ways: the cone is {0}", {{1}, {-1}}, "."},
      // Neither term alone separates; d1 - d2 >= 0, -d1 + 2 d2 >= 0 does.
      {"a combination of two terms", {{1, -1}, {-1, 2}}, "++"},
      // d1 >= |d2|: the first grows, the second can go either way.
      {"a sign left open", {{1, 1}, {1, -1}}, "+?"},
      // The third term's pairs overlap; the first two separate.
      {"overlapping pairs pin a term", {{1, -1, 0}, {-1, 2, 0}, {0, 0, 1}, {0, 0, -1}}, "++."},
      // Every pair overlapping, with two terms tied together along d1 = d2.
      {"a cone of 0 in two terms", {{1, -1}, {-1, 1}, {1, 0}, {-1, 0}}, ".."},
      // Pairs pinning d1 + d2 = 0 and a pair raising d1: d = (1, -1).
      {"a ray through pinned pairs", {{1, 1}, {-1, -1}, {1, 0}}, "+-"},
      {"an aliased and a repeated term are left out", {{1, 0, 2}, {-1, 0, -2}}, ".xx"},
      {"no pair differs", {{0, 0}, {0, 0}}, "xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signs(from_differences(c.rows)), c.want);
    // The same data stored with the controls first.
    EXPECT_EQ(signs(from_differences(c.rows, true)), c.want);
  }
}

// Any exposure (E1 or E2) separates: E1 and E2 grow and E1*E2 falls
// along d = (1, 1, 0, 0, -1), while pairs that differ in E3 and Z both
// ways, and pairs of different exposures, overlap. Neither E1, E2 nor
// E1*E2 separates on its own, and a fit that steps fully can stop at
// finite-looking estimates.
TEST(Separation, AnyExposureOfTwo) {
  Design d;
  d.nt = 5;  // E1 E2 E3 Z E1*E2
  const auto row = [](double e1, double e2, double e3, double z) {
    return std::vector<double>{e1, e2, e3, z, e1 * e2};
  };
  d.add({row(1, 0, 0, 0.3)}, {row(0, 0, 1, 1.2), row(0, 0, 0, -0.4), row(1, 0, 0, 0.1)});
  d.add({row(0, 1, 1, -1.1)}, {row(0, 0, 0, 0.5), row(1, 1, 1, 0.7)});
  d.add({row(1, 1, 0, 0.2)}, {row(0, 1, 0, 0.9), row(1, 0, 1, -0.3)});
  d.add({row(0, 0, 1, 0.6)}, {row(0, 0, 0, 0.4), row(0, 0, 1, 1.9), row(0, 0, 0, 2.2)});
  d.add({row(0, 0, 0, 1.5)}, {row(0, 0, 1, -0.2)});
  d.add({row(1, 0, 1, -0.5)}, {row(0, 1, 0, 0.8), row(1, 1, 0, -0.9), row(0, 0, 1, 0.0)});
  d.add({row(0, 1, 0, 0.0)}, {row(1, 0, 0, 1.0)});
  EXPECT_EQ(signs(d), "++..-");
}

// EST present only in cases; OB varies both ways.
TEST(Separation, ExposurePresentOnlyInCases) {
  Design d;
  d.nt = 2;  // OB EST
  d.pairs(3, {1, 1}, {0, 0});
  d.pairs(2, {0, 1}, {1, 0});
  d.pairs(5, {0, 0}, {1, 0});
  d.pairs(4, {1, 0}, {0, 0});
  d.pairs(2, {1, 1}, {1, 1});
  EXPECT_EQ(signs(d), ".+");
}

// Strata with one group only, and a 2:2 stratum whose cases straddle the
// controls, leave the cone at {0}.
TEST(Separation, OnlyStrataWithBothGroupsCount) {
  Design d;
  d.add({{5}, {6}}, {});
  d.add({}, {{-3}});
  d.add({{1}, {4}}, {{2}, {3}});
  EXPECT_EQ(signs(d), ".");
  d.add({{7}}, {{7}});
  EXPECT_EQ(signs(d), ".");
}

// The direction is in the terms' own units: with terms of very different
// sizes, every pair's difference moves along it by at least 0 and the
// separating pairs strictly.
TEST(Separation, DirectionInTheTermsUnits) {
  // In units of 1 and 1000, d1 - d2/2 >= 0 and -d1 + d2 >= 0 after scaling;
  // both terms grow.
  const Design d = from_differences({{1, -500}, {-1, 1000}, {2, -1000}});
  const Separation s = find_separation(d.view(), d.nt, d.cases_second);
  ASSERT_TRUE(s.separated);
  bool any_positive = false;
  for (const auto& row : std::vector<std::vector<double>>{{1, -500}, {-1, 1000}, {2, -1000}}) {
    const double along = row[0] * s.direction[0] + row[1] * s.direction[1];
    EXPECT_GE(along, -1e-9 * (std::fabs(row[0] * s.direction[0]) + 1));
    any_positive = any_positive || along > 1e-6;
  }
  EXPECT_TRUE(any_positive);
}

// Matched sets of 1:M (and 2:M) with continuous and binary terms, drawn
// from a fixed generator. `separate` makes the third term 1 for the case
// and 0 for its controls in the first few sets, and 0 elsewhere.
Design generated(int sets, int controls, int cases_per_set, bool separate, double shift) {
  Design d;
  d.nt = 3;
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int s = 0; s < sets; ++s) {
    std::vector<std::vector<double>> cases;
    std::vector<std::vector<double>> others;
    for (int i = 0; i < cases_per_set + controls; ++i) {
      const bool is_case = i < cases_per_set;
      const double x = next() * 4 + (is_case ? 0.6 : 0.0) + shift;
      const double e = next() < (is_case ? 0.5 : 0.3) ? 1.0 : 0.0;
      const double z = separate && s < 4 && is_case ? 1.0 : 0.0;
      (is_case ? cases : others).push_back({x, e, z + shift});
    }
    d.add(cases, others);
  }
  return d;
}

// The design with its terms rebuilt from each subject's row.
Design with_terms(const Design& d, int nt,
                  const std::function<std::vector<double>(const double*)>& terms) {
  Design out;
  out.nt = nt;
  out.first = d.first;
  out.second = d.second;
  for (std::size_t i = 0; i < d.x.size(); i += static_cast<std::size_t>(d.nt)) {
    const std::vector<double> row = terms(&d.x[i]);
    out.x.insert(out.x.end(), row.begin(), row.end());
  }
  return out;
}

// A converged fit proves that there is no separation, however far the
// terms lie from 0; a fit of separated data never does, from any start.
TEST(Separation, CertificateOfAConvergedFit) {
  struct Case {
    const char* name;
    Design design;
    bool separated;
  };
  const Case cases[] = {
      {"1:4 sets", generated(60, 4, 1, false, 0), false},
      {"2:5 sets", generated(40, 5, 2, false, 0), false},
      {"1:3 sets shifted by 1E6", generated(80, 3, 1, false, 1e6), false},
      {"1:4 sets, a term present only in cases", generated(60, 4, 1, true, 0), true},
      {"2:3 sets, a term present only in cases", generated(40, 3, 2, true, 0), true},
      // Every term varies, so one certificate on all of them settles it.
      {"1:4 sets, two terms",
       with_terms(generated(60, 4, 1, false, 0), 2,
                  [](const double* x) {
                    return std::vector<double>{x[0], x[1]};
                  }),
       false},
      // The third term is the sum of the other two: it is left out, and
      // nothing separates along the rest.
      {"1:4 sets, a term the sum of two",
       with_terms(generated(60, 4, 1, false, 0), 3,
                  [](const double* x) {
                    return std::vector<double>{x[0], x[1], x[0] + x[1]};
                  }),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StrataView view = c.design.view();
    std::vector<double> b(c.design.nt, 0.0);
    FitResult fit;
    fit_model(view, b, 1e-4, fit);
    // The term held at 0 in the sets without separation is constant there.
    if (!c.separated) {
      EXPECT_EQ(fit.status, FitStatus::converged);
      EXPECT_TRUE(proves_no_separation(view, c.design.nt, b));
    } else {
      EXPECT_FALSE(proves_no_separation(view, c.design.nt, b));
      EXPECT_FALSE(proves_no_separation(view, c.design.nt, std::vector<double>(c.design.nt)));
    }
    // With the estimates or without, the same terms and signs.
    const Separation with = find_separation(view, c.design.nt, false, b);
    const Separation without = find_separation(view, c.design.nt, false);
    EXPECT_EQ(with.separated, c.separated);
    EXPECT_EQ(without.separated, c.separated);
    EXPECT_EQ(with.sign, without.sign);
    EXPECT_EQ(with.left_out, without.left_out);
    // A caller that does not read left_out gets the same answer.
    const Separation quick = find_separation(view, c.design.nt, false, b, LeftOutTerms::not_wanted);
    EXPECT_EQ(quick.separated, c.separated);
    EXPECT_EQ(quick.sign, with.sign);
  }
}

// Runs of 1:M strata go through the certificate's first pass side by side
// in vector lanes; every sum, bound and flag must be the one the pass
// makes a stratum at a time. The design breaks the runs every way: runs
// longer than a vector, changes of size, a 2:5 set and a weighted set
// between them, and sets where a weight falls below the floor, so that
// the lanes decline their batch.
TEST(Separation, CertificateLanesGiveThePassOfEachStratum) {
  Design d;
  d.nt = 3;
  const auto append = [&d](const Design& part) {
    d.first.insert(d.first.end(), part.first.begin(), part.first.end());
    d.second.insert(d.second.end(), part.second.begin(), part.second.end());
    d.x.insert(d.x.end(), part.x.begin(), part.x.end());
  };
  append(generated(13, 10, 1, false, 0));
  append(generated(3, 4, 1, false, 0.25));
  append(generated(1, 5, 2, false, 0));
  append(generated(9, 10, 1, false, -0.5));
  // A control far above the rest: at b its weight is about exp(-40).
  d.add({{0.3, 1, 0.7}}, {{52.0, 0, 0.1}, {0.1, 1, 0.2}, {0.9, 0, 0.4}});
  append(generated(11, 10, 1, false, 0.125));
  const int strata = static_cast<int>(d.first.size());
  std::vector<double> weights(static_cast<std::size_t>(strata), 1.0);
  weights[20] = 3;
  StrataView view = d.view();
  view.weights = weights;

  const auto bits = [](const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (const double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
  };
  const std::vector<std::vector<double>> estimates = {
      {0.8, -0.45, 1.3}, {-0.8, 0, 0.02}, {0, 0, 0}, {1.5, 2.5, -3}};
  for (const std::vector<double>& b : estimates) {
    for (const double floor : {0.0, 1e-9, 1e-3}) {
      SCOPED_TRACE(testing::Message() << "b0 " << b[0] << ", floor " << floor);
      const CertificatePass lanes = certificate_pass(view, d.nt, b, floor, true);
      const CertificatePass alone = certificate_pass(view, d.nt, b, floor, false);
      ASSERT_EQ(lanes.ok, alone.ok);
      EXPECT_EQ(bits(lanes.sum), bits(alone.sum));
      EXPECT_EQ(bits(lanes.bound), bits(alone.bound));
      EXPECT_EQ(lanes.active, alone.active);
      EXPECT_EQ(lanes.left_out, alone.left_out);
    }
  }
  // The far control falls below the floor at the first estimates.
  EXPECT_FALSE(certificate_pass(view, d.nt, estimates[0], 1e-9, true).left_out.empty());
}

// Frequency weights (WEIGHT, and the days of COUNTS) enter the fit's score
// stratum by stratum, so the certificate must weigh the strata's pairs by
// them: unweighted, it fails, and the linear program runs on every pair.
TEST(Separation, CertificateOfAWeightedFit) {
  const Design design = generated(60, 4, 1, false, 0);
  std::vector<double> weights(design.first.size());
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<double>(1 + i % 4 * 3);
  StrataView view = design.view();
  view.weights = weights;
  std::vector<double> b(design.nt, 0.0);
  FitResult fit;
  fit_model(view, b, 1e-4, fit);
  ASSERT_EQ(fit.status, FitStatus::converged);
  EXPECT_TRUE(proves_no_separation(view, design.nt, b));
  // A stratum of weight 0 adds nothing to the score: its pairs are left to
  // the linear program, and the answer stays that nothing separates.
  weights[3] = 0;
  fit_model(view, b, 1e-4, fit);
  ASSERT_EQ(fit.status, FitStatus::converged);
  EXPECT_FALSE(find_separation(view, design.nt, false, b).separated);
}

// More pairs than the linear program starts with: the pairs that bind come
// in round by round, and the answer is the one the data force.
TEST(Separation, ManyPairs) {
  // The third term separates four of 700 sets of 1:4; the other two overlap.
  Design quasi = generated(700, 4, 1, true, 0);
  EXPECT_EQ(signs(quasi), "..+");
  // Every case above its controls on the first term: it grows, and the
  // second may go either way along it.
  Design complete;
  complete.nt = 2;
  std::uint64_t state = 99;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int s = 0; s < 600; ++s) {
    std::vector<std::vector<double>> controls;
    for (int j = 0; j < 4; ++j) controls.push_back({next(), next() * 2 - 1});
    complete.add({{1 + next(), next() * 2 - 1}}, controls);
  }
  EXPECT_EQ(signs(complete), "+?");
}

// Counts the fit's steps: each evaluates the likelihood once.
class StepCounter : public FitObserver {
 public:
  void on_start(double) override {}
  void on_step(const FitStep&) override { ++steps; }
  int steps = 0;
};

// ESTIMATE's work, the fit and the separation check, against its own
// likelihood evaluations timed alone: a check that costs more than the fit
// shows here on the day it is made. 2,000 sets of 1:10 with two
// continuous terms and a binary one; timed in the optimised build only.
TEST(Separation, CheckCostsLittleBesideTheFit) {
#ifndef NDEBUG
  GTEST_SKIP() << "timed in the optimised build only";
#endif
  Design d;
  d.nt = 3;
  std::uint64_t state = 2026;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int s = 0; s < 2000; ++s) {
    std::vector<std::vector<double>> controls;
    for (int j = 0; j < 10; ++j)
      controls.push_back({40 + next() * 30, 18 + next() * 15, next() < 0.3 ? 1.0 : 0.0});
    d.add({{45 + next() * 30, 19 + next() * 15, next() < 0.45 ? 1.0 : 0.0}}, controls);
  }
  StrataView view = d.view();
  view.stratum_subjects = kLiftedLimits.stratum_subjects;  // sets of 11, as under LIMITS OFF
  double estimate_seconds = 0;
  double evaluation_seconds = 0;
  for (int run = 0; run < 3; ++run) {
    std::vector<double> b(3, 0.0);
    FitResult fit;
    StepCounter counter;
    const std::clock_t start = std::clock();
    fit_model(view, b, 1e-4, fit, StepRule::full_then_halved, &counter);
    const Separation separation = find_separation(view, 3, false, b);
    estimate_seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_EQ(fit.status, FitStatus::converged);
    ASSERT_FALSE(separation.separated);
    const std::clock_t again = std::clock();
    Evaluation evaluation;
    for (int i = 0; i < counter.steps; ++i)
      ASSERT_EQ(evaluate_likelihood(view, 3, b.data(), evaluation), EvaluationStatus::ok);
    evaluation_seconds += static_cast<double>(std::clock() - again) / CLOCKS_PER_SEC;
  }
  EXPECT_LE(estimate_seconds, 10 * evaluation_seconds)
      << estimate_seconds << " s for ESTIMATE, " << evaluation_seconds << " s evaluating";
}

TEST(Simplex, SmallProblems) {
  struct Case {
    const char* name;
    LinearProgram lp;
    LinearProgramStatus status;
    double objective;
    std::vector<double> x;
  };
  const double inf = kNoUpperBound;
  const Case cases[] = {
      // x2 a slack: x = (3, .5).
      {"a bound and a slack",
       {1, 3, {1, 2, 1}, {4}, {1, 1, 0}, {3, inf, inf}},
       LinearProgramStatus::optimal,
       3.5,
       {3, 0.5, 0}},
      // x1 = x0 + 1 <= 1 forces x0 = 0.
      {"a negative right-hand side",
       {1, 2, {1, -1}, {-1}, {1, 0}, {0.5, 1}},
       LinearProgramStatus::optimal,
       0,
       {0, 1}},
      // max 3 x0 + 2 x1, x0 + x1 <= 4, x0 + 3 x1 <= 6, x0 <= 3: (3, 1).
      {"two rows with slacks",
       {2, 4, {1, 1, 1, 0, 1, 3, 0, 1}, {4, 6}, {3, 2, 0, 0}, {3, inf, inf, inf}},
       LinearProgramStatus::optimal,
       11,
       {3, 1, 0, 0}},
      // x0 = x1 with x1 <= 2: a degenerate start at 0.
      {"degenerate at 0",
       {1, 2, {1, -1}, {0}, {1, 0}, {5, 2}},
       LinearProgramStatus::optimal,
       2,
       {2, 2}},
      // x0 + x1 = 2, x0 - x1 = 0: one point, found in phase 1.
      {"a single feasible point",
       {2, 2, {1, 1, 1, -1}, {2, 0}, {1, 0}, {inf, inf}},
       LinearProgramStatus::optimal,
       1,
       {1, 1}},
      // min x0 + x1 (as max of the negative), x0 + 2 x1 = 4, 3 x0 + x1 = 6.
      {"equalities only",
       {2, 2, {1, 2, 3, 1}, {4, 6}, {-1, -1}, {inf, inf}},
       LinearProgramStatus::optimal,
       -2.8,
       {1.6, 1.2}},
      {"bounds too tight",
       {1, 2, {1, 1}, {3}, {0, 0}, {1, 1}},
       LinearProgramStatus::infeasible,
       0,
       {}},
      {"a negative sum of non-negatives",
       {1, 2, {1, 1}, {-1}, {0, 0}, {inf, inf}},
       LinearProgramStatus::infeasible,
       0,
       {}},
      {"unbounded",
       {1, 2, {1, -1}, {0}, {1, 0}, {inf, inf}},
       LinearProgramStatus::unbounded,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinearProgramSolution s = solve_linear_program(c.lp);
    ASSERT_EQ(s.status, c.status);
    if (c.status != LinearProgramStatus::optimal) continue;
    EXPECT_NEAR(s.objective, c.objective, 1e-12);
    for (std::size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(s.x[j], c.x[j], 1e-12) << j;
    // The multipliers price every column out: c_j - a_j'pi <= 0 at the
    // lower bound, >= 0 at the upper bound.
    for (int j = 0; j < c.lp.columns; ++j) {
      double reduced = c.lp.c[j];
      for (int i = 0; i < c.lp.rows; ++i)
        reduced -= c.lp.a[static_cast<std::size_t>(i) * c.lp.columns + j] * s.multipliers[i];
      if (s.x[j] <= 1e-12) {
        EXPECT_LE(reduced, 1e-9) << j;
      }
      if (s.x[j] >= c.lp.upper[j] - 1e-12) {
        EXPECT_GE(reduced, -1e-9) << j;
      }
    }
  }
}

}  // namespace
