/*
 * Tests the case-set helpers against brute force over bit masks. The minimal-change walk must
 * reach every m-subset once, each step moving one position in and one out. The pooled sets must
 * match sums grouped in a map, and the inclusion probabilities must match weighted subset sums.
 */
#include "stratafit/estimation/core/case_sets.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <set>
#include <vector>

namespace {

double choose(int t, int m) {
  double c = 1;
  // Multiplies before dividing so each step stays a whole number: C(4,2) goes 1*3/1 = 3, then
  // 3*4/2 = 6.
  for (int i = 1; i <= m; ++i) c = c * (t - m + i) / i;
  return c;
}

TEST(CaseSets, WalkVisitsEverySubsetOnceByOneExchange) {
  for (int t = 2; t <= kMaxSubjectsPerStratum; ++t) {
    for (int m = 1; m < t; ++m) {
      SubsetState state;
      start_subsets(state, m, t);
      // Bit p - 1 stands for position p; the start is positions t-m+1..t.
      unsigned subset = ((1u << m) - 1) << (t - m);
      std::set<unsigned> seen{subset};
      int x = 0;
      int y = 0;
      while (next_subset(state, x, y)) {
        ASSERT_GE(x, 1);
        ASSERT_LE(x, t);
        ASSERT_GE(y, 1);
        ASSERT_LE(y, t);
        // The walk must name an x outside and a y inside the current subset before the exchange is
        // applied.
        ASSERT_FALSE(subset & (1u << (x - 1))) << "x inside, t=" << t << " m=" << m;
        ASSERT_TRUE(subset & (1u << (y - 1))) << "y outside, t=" << t << " m=" << m;
        subset = (subset | (1u << (x - 1))) & ~(1u << (y - 1));
        ASSERT_EQ(std::popcount(subset), m);
        ASSERT_TRUE(seen.insert(subset).second) << "repeated, t=" << t << " m=" << m;
      }
      // With no repeats, reaching C(t, m) subsets means none were missed.
      EXPECT_EQ(static_cast<double>(seen.size()), choose(t, m)) << "t=" << t << " m=" << m;
    }
  }
}

TEST(CaseSets, WalkCountsOfTheLargestStrata) {
  const auto count = [](int m, int t) {
    SubsetState state;
    start_subsets(state, m, t);
    int x = 0;
    int y = 0;
    // The start subset counts once, since next_subset reports only the ones after it.
    int visited = 1;
    while (next_subset(state, x, y)) ++visited;
    return visited;
  };
  // C(10,5) = 252 and C(10,4) = C(10,6) = 210, the walks at the largest stratum listed one by one.
  EXPECT_EQ(count(5, 10), 252);
  EXPECT_EQ(count(4, 10), 210);
  EXPECT_EQ(count(6, 10), 210);
  EXPECT_EQ(count(1, 10), 10);
  EXPECT_EQ(count(9, 10), 10);
}

TEST(CaseSets, CountIsTheBinomialCoefficient) {
  EXPECT_EQ(case_set_count(10, 5), 252);
  EXPECT_EQ(case_set_count(10, 1), 10);
  EXPECT_EQ(case_set_count(7, 0), 1);
  EXPECT_EQ(case_set_count(40, 20), choose(40, 20));
}

// The pooled sets against the subsets listed one by one: subjects with
// equal rows give equal sums, which must be counted together, and a term
// stored far from 0 must give the cases' own set exactly 0.
TEST(CaseSets, PoolingCountsEqualSumsOnce) {
  struct Case {
    const char* why;
    int t;
    int case_begin;
    int cases;
    std::vector<double> rows;  // two columns a subject
  } cases[] = {
      {"1:3, distinct rows", 4, 0, 1, {1, 0, 2, 1, 0, 1, 3, 0}},
      {"2:3, repeated rows", 5, 0, 2, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
      {"cases second", 5, 3, 2, {1, 0, 2, 1, 0, 1, 3, 0, 2, 2}},
      {"shifted by 1E9", 4, 0, 2, {1e9 + 1, 5, 1e9, 7, 1e9 + 1, 5, 1e9 + 3, 6}},
  };
  // The columns are taken in reverse, so the pooled sums follow kept's order rather than the
  // rows'.
  const std::vector<int> kept = {1, 0};  // columns in a chosen order
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const PooledCaseSets pooled = pool_case_sets(c.rows, c.t, 2, kept, c.case_begin, c.cases);
    // Each value is taken less the first subject's, as pool_case_sets takes it, so the case
    // shifted by 1E9 compares exactly.
    const auto sums_of = [&](unsigned mask) {
      std::vector<double> v(2, 0.0);
      for (int a = 0; a < c.t; ++a) {
        if ((mask >> a & 1U) == 0U) continue;
        for (int r = 0; r < 2; ++r) v[r] += c.rows[a * 2 + kept[r]] - c.rows[kept[r]];
      }
      return v;
    };
    // The cases are consecutive from case_begin: case_begin 3 with 2 cases is mask 0b11000.
    const std::vector<double> observed = sums_of(((1U << c.cases) - 1) << c.case_begin);
    std::map<std::vector<double>, double> want;
    for (unsigned mask = 0; mask < (1U << c.t); ++mask) {
      if (std::popcount(mask) != c.cases) continue;
      std::vector<double> v = sums_of(mask);
      for (int r = 0; r < 2; ++r) v[r] -= observed[r];
      want[v] += 1;
    }
    ASSERT_EQ(pooled.sets, static_cast<int>(want.size()));
    ASSERT_EQ(pooled.sums.size(), want.size() * 2);
    int i = 0;
    double total = 0;
    bool cases_own_set_is_zero = false;
    // std::map keeps its keys in increasing lexicographic order, the order the pooled sets must
    // follow.
    for (const auto& [sums, count] : want) {
      EXPECT_EQ(pooled.sums[i * 2], sums[0]);
      EXPECT_EQ(pooled.sums[i * 2 + 1], sums[1]);
      EXPECT_EQ(pooled.counts[i], count);
      if (pooled.sums[i * 2] == 0 && pooled.sums[i * 2 + 1] == 0) cases_own_set_is_zero = true;
      total += pooled.counts[i];
      ++i;
    }
    EXPECT_EQ(total, choose(c.t, c.cases));
    EXPECT_TRUE(cases_own_set_is_zero);
  }
}

// Each subject's chance of being among the m drawn, against the subsets
// listed one by one.
TEST(CaseSets, InclusionProbabilities) {
  // Decreasing, mixed, all-equal and one tiny set of weights, each with a largest weight of 1.
  const std::vector<std::vector<double>> strata = {
      {1, 0.5, 0.25, 0.125}, {0.3, 1, 0.7, 0.2, 0.9}, {1, 1, 1, 1, 1, 1}, {1e-3, 1, 0.5}};
  for (const auto& w : strata) {
    const int t = static_cast<int>(w.size());
    for (int m = 1; m < t; ++m) {
      std::vector<double> want(t, 0.0);
      double total = 0;
      // Each set's weight is the product of its members' weights, and a subject's share sums the
      // sets it belongs to.
      for (unsigned set = 0; set < (1U << t); ++set) {
        if (std::popcount(set) != m) continue;
        double product = 1;
        for (int i = 0; i < t; ++i) {
          if ((set >> i) & 1U) product *= w[i];
        }
        total += product;
        for (int i = 0; i < t; ++i) {
          if ((set >> i) & 1U) want[i] += product;
        }
      }
      const std::vector<double> pi = inclusion_probabilities(w, m);
      ASSERT_EQ(pi.size(), w.size());
      // The recursion adds the same products in another order, so agreement is checked within
      // 1e-14 rather than bit for bit.
      for (int i = 0; i < t; ++i) EXPECT_NEAR(pi[i], want[i] / total, 1e-14) << t << " " << m;
    }
  }
  EXPECT_TRUE(inclusion_probabilities(strata[0], 0).empty());
  // With t = 4 and m = 2 there are 3 levels, and 5 rows exceed 8 / 3 = 2, so the cells are
  // refused.
  EXPECT_TRUE(inclusion_probabilities(strata[0], 2, 8).empty());  // beyond the cells allowed
}

}  // namespace
