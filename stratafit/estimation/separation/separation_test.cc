#include "stratafit/estimation/separation/separation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stratafit/estimation/core/test_support.h"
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

TEST(Simplex, SmallProblems) {
  // max x0 + x1, x0 + 2 x1 + x2 = 4 (x2 a slack), x0 <= 3: x = (3, .5).
  LinearProgram lp{1, 3, {1, 2, 1}, {4}, {1, 1, 0}, {3, kNoUpperBound, kNoUpperBound}};
  LinearProgramSolution s = solve_linear_program(lp);
  ASSERT_EQ(s.status, LinearProgramStatus::optimal);
  EXPECT_NEAR(s.objective, 3.5, 1e-12);
  EXPECT_NEAR(s.x[0], 3, 1e-12);
  EXPECT_NEAR(s.x[1], 0.5, 1e-12);
  EXPECT_NEAR(s.multipliers[0], 0.5, 1e-12);

  // x0 - x1 = -1 with x0 <= 0.5 and x1 <= 1: x1 = x0 + 1 <= 1 forces x0 = 0.
  lp = LinearProgram{1, 2, {1, -1}, {-1}, {1, 0}, {0.5, 1}};
  s = solve_linear_program(lp);
  ASSERT_EQ(s.status, LinearProgramStatus::optimal);
  EXPECT_NEAR(s.x[0], 0, 1e-12);
  EXPECT_NEAR(s.x[1], 1, 1e-12);

  lp = LinearProgram{1, 2, {1, 1}, {3}, {0, 0}, {1, 1}};
  EXPECT_EQ(solve_linear_program(lp).status, LinearProgramStatus::infeasible);
  lp = LinearProgram{1, 2, {1, -1}, {0}, {1, 0}, {kNoUpperBound, kNoUpperBound}};
  EXPECT_EQ(solve_linear_program(lp).status, LinearProgramStatus::unbounded);
}

}  // namespace
