// The penalized conditional likelihood against an independent reference
// (testdata/firth_reference.R: enumeration and a general optimiser in R,
// and brglm2's Firth logistic regression for sets of pairs), on pairs,
// 1:3 sets and m:n sets, separated and not.
#include "stratafit/estimation/firth/firth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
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

std::vector<Design> read_designs() {
  std::ifstream in(testdata("firth_reference.txt"));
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

TEST(Firth, AgreesWithTheReference) {
  const std::vector<Design> designs = read_designs();
  ASSERT_EQ(designs.size(), 7U);
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    const Separation separation = find_separation(d.view(), d.nt, false);
    const FirthPrepared prepared = prepare_firth(d.view(), d.nt, false, separation.left_out);
    ASSERT_EQ(prepared.status, FirthStatus::ok);
    const FirthResult r = fit_firth(prepared.data, d.critical, {});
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

TEST(Firth, LargeStrataAreRefused) {
  std::vector<int> first{1}, second{10};
  std::vector<double> x(11, 0.0);
  x[0] = 1;
  const StrataView view{1, first, second, 11, x};
  EXPECT_EQ(prepare_firth(view, 1, false, {}).status, FirthStatus::too_large);
  // Allowed larger strata are enumerated: 11 case sets, one per subject.
  const FirthPrepared larger = prepare_firth(view, 1, false, {}, 11);
  ASSERT_EQ(larger.status, FirthStatus::ok);
  ASSERT_EQ(larger.data.strata.size(), 1U);
  EXPECT_EQ(larger.data.strata[0].sets, 2);  // sums 0 (the case) and -1 (ten controls)
  EXPECT_EQ(larger.data.strata[0].counts, (std::vector<double>{10, 1}));
}

}  // namespace
