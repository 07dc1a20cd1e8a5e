// The penalized conditional likelihood against an independent reference
// (testdata/firth_reference.R: enumeration and a general optimiser in R,
// and brglm2's Firth logistic regression for sets of pairs), on pairs,
// 1:3 sets and m:n sets, separated and not.
#include "stratafit/estimation/firth/firth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/record_format.h"
#include "stratafit/estimation/core/test_support.h"
#include "stratafit/estimation/separation/separation.h"

namespace {

using estimation_test::testdata;

struct Design {
  std::string name;
  int nt = 0;
  double critical = 0;
  std::vector<int> first, second;
  std::vector<double> x;
  std::vector<std::vector<double>> terms;  // estimate se lr lower upper
  double at_estimate = 0, at_zero = 0, global = 0;

  [[nodiscard]] StrataView view() const { return estimation_test::view_of(first, second, x, nt); }
};

std::vector<Design> read_designs(const std::string& file = "firth_reference.txt") {
  std::ifstream in(testdata(file));
  EXPECT_TRUE(in.good());
  std::vector<Design> designs;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "DESIGN") {
      designs.emplace_back();
      words >> designs.back().name >> designs.back().nt >> designs.back().critical;
    } else if (tag == "S") {
      Design& d = designs.back();
      int cases = 0, controls = 0;
      words >> cases >> controls;
      d.first.push_back(cases);
      d.second.push_back(controls);
      for (double v; words >> v;) d.x.push_back(v);
    } else if (tag == "T") {
      int term = 0;
      std::vector<double> v(5);
      words >> term >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
      designs.back().terms.push_back(v);
    } else if (tag == "M") {
      words >> designs.back().at_estimate >> designs.back().at_zero >> designs.back().global;
    }
  }
  return designs;
}

std::string printed(double v) { return edit_fixed(v, 10, 4); }

// Every figure of the report against the reference's.
void expect_reference(const Design& d, const FirthResult& r) {
  ASSERT_EQ(r.status, FirthStatus::ok);
  EXPECT_EQ(r.df, d.nt);
  for (int t = 0; t < d.nt; ++t) {
    SCOPED_TRACE(t);
    const FirthRow& row = r.rows[t];
    const std::vector<double>& want = d.terms[t];
    ASSERT_TRUE(row.estimated);
    // The printed digits, and closer than they show.
    EXPECT_EQ(printed(row.estimate), printed(want[0]));
    EXPECT_EQ(printed(row.se), printed(want[1]));
    EXPECT_EQ(printed(row.lr), printed(want[2]));
    EXPECT_EQ(printed(row.lower), printed(want[3]));
    EXPECT_EQ(printed(row.upper), printed(want[4]));
    EXPECT_NEAR(row.estimate, want[0], 2e-7);
    EXPECT_NEAR(row.se, want[1], 2e-7);
    EXPECT_NEAR(row.lr, want[2], 2e-6);
    EXPECT_NEAR(row.lower, want[3], 2e-6);
    EXPECT_NEAR(row.upper, want[4], 2e-6);
  }
  EXPECT_NEAR(r.penalized_at_estimate, d.at_estimate, 1e-8);
  EXPECT_NEAR(r.penalized_at_zero, d.at_zero, 1e-8);
  EXPECT_NEAR(r.global_lr, d.global, 2e-8);
}

TEST(Firth, AgreesWithTheReference) {
  const std::vector<Design> designs = read_designs();
  ASSERT_EQ(designs.size(), 7U);
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    const Separation separation = find_separation(d.view(), d.nt, false);
    const FirthPrepared prepared = prepare_firth(d.view(), d.nt, false, separation.left_out);
    ASSERT_EQ(prepared.status, FirthStatus::ok);
    expect_reference(d, fit_firth(prepared.data, d.critical, {}));
  }
}

// The same data with the two groups of every stratum exchanged.
Design controls_first(const Design& d) {
  Design e = d;
  e.x.clear();
  int offset = 0;
  for (std::size_t s = 0; s < d.first.size(); ++s) {
    const int m = d.first[s];
    const int t = m + d.second[s];
    e.first[s] = d.second[s];
    e.second[s] = m;
    const auto row = [&](int a) { return d.x.begin() + (offset + a) * d.nt; };
    e.x.insert(e.x.end(), row(m), row(t));
    e.x.insert(e.x.end(), row(0), row(m));
    offset += t;
  }
  return e;
}

// Strata of 40 to 300 subjects are summed by the recursion carried to the
// third moments; the reference lists their case sets. Stored with the
// controls first, they give the same figures.
TEST(Firth, LargeStrataAgreeWithTheReference) {
  const std::vector<Design> designs = read_designs("firth_large_reference.txt");
  ASSERT_FALSE(designs.empty());
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    for (const bool cases_second : {false, true}) {
      SCOPED_TRACE(cases_second);
      const Design stored = cases_second ? controls_first(d) : d;
      const FirthPrepared prepared =
          prepare_firth(stored.view(), d.nt, cases_second, {}, std::numeric_limits<int>::max());
      ASSERT_EQ(prepared.status, FirthStatus::ok);
      expect_reference(d, fit_firth(prepared.data, d.critical, {}));
    }
  }
}

// The recursion gives the moments of the listed case sets: the same
// strata prepared both ways give the same l*, penalized score and
// information, and the same fit.
TEST(Firth, RecursionAgreesWithTheListedCaseSets) {
  for (const Design& d : read_designs()) {
    SCOPED_TRACE(d.name);
    const Separation separation = find_separation(d.view(), d.nt, false);
    const FirthPrepared listed = prepare_firth(d.view(), d.nt, false, separation.left_out);
    ASSERT_EQ(listed.status, FirthStatus::ok);
    FirthData recursion = listed.data;
    recursion.strata.clear();
    const int k = static_cast<int>(listed.data.kept.size());
    const StrataView view = d.view();
    for (const StratumRange range : stratum_ranges(view)) {
      if (range.first == 0 || range.second == 0) continue;
      FirthStratum s;
      s.subjects = range.size;
      s.cases = range.first;
      for (int a = 0; a < range.size; ++a) {
        for (int r = 0; r < k; ++r) {
          s.rows.push_back(
              d.x[static_cast<std::size_t>(range.offset + a) * d.nt + listed.data.kept[r]]);
        }
      }
      recursion.strata.push_back(s);
    }
    for (const double scale : {0.0, 0.6, -1.5}) {
      std::vector<double> b(k);
      for (int r = 0; r < k; ++r) b[r] = scale * (1 - 0.4 * r);
      const PenalizedValue want = evaluate_penalized(listed.data, b);
      const PenalizedValue got = evaluate_penalized(recursion, b);
      ASSERT_EQ(got.finite, want.finite);
      if (!want.finite) continue;
      const double size = 1 + std::fabs(want.penalized);
      EXPECT_NEAR(got.log_likelihood, want.log_likelihood, 1e-11 * size);
      EXPECT_NEAR(got.penalized, want.penalized, 1e-11 * size);
      for (int r = 0; r < k; ++r) EXPECT_NEAR(got.score[r], want.score[r], 1e-10) << r;
      for (int q = 0; q < k * k; ++q) {
        EXPECT_NEAR(got.information[q], want.information[q], 1e-10) << q;
      }
    }
    // Each fit stops where l* can no longer confirm a step, within its
    // rounding noise of the maximum: there an estimate with a standard
    // error near 2 is fixed to a few units in 1E-8, so two fits whose
    // moments differ in their last bits agree that far and no further.
    const FirthResult want = fit_firth(listed.data, d.critical, {});
    const FirthResult got = fit_firth(recursion, d.critical, {});
    ASSERT_EQ(got.status, want.status);
    for (int t = 0; t < d.nt; ++t) {
      EXPECT_NEAR(got.rows[t].estimate, want.rows[t].estimate, 1e-7) << t;
      EXPECT_NEAR(got.rows[t].se, want.rows[t].se, 1e-7) << t;
      EXPECT_NEAR(got.rows[t].lr, want.rows[t].lr, 1e-7) << t;
    }
  }
}

// The penalized score is the derivative of l*: compared with central
// differences at a point away from the maximum, on m:n sets.
TEST(Firth, PenalizedScoreIsTheGradient) {
  const std::vector<Design> designs = read_designs();
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    std::array<bool, kMaxTerms> none{};
    const FirthPrepared prepared = prepare_firth(d.view(), d.nt, false, none);
    std::vector<double> b(d.nt);
    for (int r = 0; r < d.nt; ++r) b[r] = 0.3 - 0.7 * r;
    const PenalizedValue at = evaluate_penalized(prepared.data, b);
    ASSERT_TRUE(at.finite);
    for (int r = 0; r < d.nt; ++r) {
      const double h = 1e-5;
      std::vector<double> up = b, down = b;
      up[r] += h;
      down[r] -= h;
      const double numeric = (evaluate_penalized(prepared.data, up).penalized -
                              evaluate_penalized(prepared.data, down).penalized) /
                             (2 * h);
      EXPECT_NEAR(at.score[r], numeric, 1e-6);
    }
  }
}

// Stored with the controls first, the same data give the same figures; a
// term constant within strata is left out and the rest fit as without it.
TEST(Firth, ControlsFirstAndAliasedTerms) {
  const std::vector<Design> designs = read_designs();
  const Design& d = designs[1];  // endomet_pairs: GALL, HYP
  Design swapped;
  swapped.nt = 3;
  int offset = 0;
  for (std::size_t s = 0; s < d.first.size(); ++s) {
    const int m = d.first[s];
    const int t = m + d.second[s];
    swapped.first.push_back(d.second[s]);
    swapped.second.push_back(m);
    for (int a = m; a < t; ++a) {
      swapped.x.insert(swapped.x.end(),
                       {d.x[(offset + a) * 2], d.x[(offset + a) * 2 + 1], static_cast<double>(s)});
    }
    for (int a = 0; a < m; ++a) {
      swapped.x.insert(swapped.x.end(),
                       {d.x[(offset + a) * 2], d.x[(offset + a) * 2 + 1], static_cast<double>(s)});
    }
    offset += t;
  }
  const Separation separation = find_separation(swapped.view(), 3, true);
  EXPECT_FALSE(separation.separated);
  EXPECT_TRUE(separation.left_out[2]);
  const FirthPrepared prepared = prepare_firth(swapped.view(), 3, true, separation.left_out);
  const FirthResult r = fit_firth(prepared.data, d.critical, {});
  ASSERT_EQ(r.status, FirthStatus::ok);
  EXPECT_EQ(r.df, 2);
  EXPECT_FALSE(r.rows[2].estimated);
  EXPECT_EQ(printed(r.rows[0].estimate), printed(d.terms[0][0]));
  EXPECT_EQ(printed(r.rows[1].upper), printed(d.terms[1][4]));
}

// A term in units 1E8 times larger: its coefficient, standard error and
// limits 1E8 times smaller, its test the same.
TEST(Firth, TermsInAnyUnits) {
  const std::vector<Design> designs = read_designs();
  Design d = designs[1];  // endomet_pairs: GALL, HYP
  for (std::size_t i = 1; i < d.x.size(); i += 2) d.x[i] *= 1e8;
  const FirthPrepared prepared = prepare_firth(d.view(), 2, false, {});
  const FirthResult r = fit_firth(prepared.data, d.critical, {});
  ASSERT_EQ(r.status, FirthStatus::ok);
  EXPECT_EQ(printed(r.rows[0].estimate), printed(d.terms[0][0]));
  EXPECT_EQ(printed(r.rows[1].estimate * 1e8), printed(d.terms[1][0]));
  EXPECT_EQ(printed(r.rows[1].se * 1e8), printed(d.terms[1][1]));
  EXPECT_EQ(printed(r.rows[1].lr), printed(d.terms[1][2]));
  EXPECT_EQ(printed(r.rows[1].lower * 1e8), printed(d.terms[1][3]));
  EXPECT_EQ(printed(r.rows[1].upper * 1e8), printed(d.terms[1][4]));
}

TEST(Firth, StrataBeyondTheLimitAreRefusedAndLargeOnesSummedByRecursion) {
  std::vector<int> first{1}, second{10};
  std::vector<double> x(11, 0.0);
  x[0] = 1;
  const StrataView view{1, first, second, 11, x};
  EXPECT_EQ(prepare_firth(view, 1, false, {}).status, FirthStatus::too_large);
  // An allowed larger stratum keeps its subjects for the recursion, and
  // its scale is the largest change of the term from the case's set.
  const FirthPrepared larger = prepare_firth(view, 1, false, {}, 11);
  ASSERT_EQ(larger.status, FirthStatus::ok);
  ASSERT_EQ(larger.data.strata.size(), 1U);
  EXPECT_EQ(larger.data.strata[0].subjects, 11);
  EXPECT_EQ(larger.data.strata[0].cases, 1);
  EXPECT_EQ(larger.data.strata[0].rows, x);
  EXPECT_EQ(larger.data.scale, (std::vector<double>{1}));
}

}  // namespace
