#include "stratafit/estimation/exact/exact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common/record_format.h"
#include "stratafit/estimation/core/test_support.h"

namespace {

using estimation_test::testdata;

// A data set in the form the fit reads: group sizes per stratum and the
// rows of the subjects, the first group of each stratum first.
struct Design {
  std::vector<int> first, second;
  std::vector<double> x;
  int nt = 1;
  bool cases_second = false;

  StrataView view() const { return estimation_test::view_of(first, second, x, nt); }
};

struct Row {
  ExactStatus status = ExactStatus::ok;
  ExactInference inference;
};

// any_size: strata of any size, as under LIMITS OFF.
Row run_term(const Design& d, int term, double level = 95, bool any_size = false) {
  StrataView view = d.view();
  view.stratum_subjects = any_size ? kUnlimited : kBannerLimits.stratum_subjects;
  const ExactPrepared prepared = prepare_exact(view, d.nt, d.cases_second);
  Row row;
  row.status = prepared.status;
  if (prepared.status != ExactStatus::ok) return row;
  const DistributionOutcome outcome = conditional_distribution(prepared.data, term);
  row.status = outcome.status;
  if (outcome.status == ExactStatus::ok)
    row.inference = exact_inference(outcome.distribution, level);
  return row;
}

// ------------------------------------------------- one binary exposure vs R

// A design from "c/n/a/b" groups: c cases of which a exposed, n controls of
// which b exposed.
Design binary_design(const std::string& groups) {
  Design d;
  std::stringstream in(groups);
  std::string group;
  while (std::getline(in, group, ',')) {
    int c = 0, n = 0, a = 0, b = 0;
    char slash = 0;
    std::stringstream g(group);
    g >> c >> slash >> n >> slash >> a >> slash >> b;
    d.first.push_back(c);
    d.second.push_back(n);
    for (int i = 0; i < c; ++i) d.x.push_back(i < a ? 1 : 0);
    for (int i = 0; i < n; ++i) d.x.push_back(i < b ? 1 : 0);
  }
  return d;
}

TEST(ExactBinaryExposure, AgreesWithMantelHaenszelExact) {
  std::ifstream in(testdata("exact_reference.txt"));
  ASSERT_TRUE(in) << "exact_reference.txt";
  std::string line;
  int designs = 0;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name, groups;
    // R writes an infinite odds ratio as "Inf", which strtod reads.
    std::string text[7];
    fields >> name >> groups;
    for (std::string& t : text) fields >> t;
    ASSERT_FALSE(fields.fail()) << line;
    double v[7];
    for (int i = 0; i < 7; ++i) v[i] = std::strtod(text[i].c_str(), nullptr);
    const double p = v[0], or_r = v[1], lo_r = v[2], hi_r = v[3], mle = v[4], tlo = v[5],
                 thi = v[6];
    ++designs;
    SCOPED_TRACE(name);
    const Row row = run_term(binary_design(groups), 1);
    ASSERT_EQ(row.status, ExactStatus::ok);
    const ExactInference& e = row.inference;
    ASSERT_TRUE(e.varies);

    // P to the printed digits.
    EXPECT_EQ(edit_fixed(e.probability_p, 8, 4), edit_fixed(p, 8, 4));
    EXPECT_NEAR(e.probability_p, p, 1e-12);

    if (std::isinf(or_r)) {
      // Separation: a median unbiased estimate and no upper limit.
      EXPECT_TRUE(e.median_unbiased);
      EXPECT_TRUE(std::isfinite(e.estimate));
      EXPECT_GT(e.estimate, std::log(tlo));
      EXPECT_TRUE(std::isinf(e.upper) && e.upper > 0);
    } else {
      EXPECT_FALSE(e.median_unbiased);
      // The MLE to the printed digits, coefficient and odds ratio, and
      // R's own estimate to uniroot's accuracy.
      EXPECT_EQ(edit_fixed(e.estimate, 10, 4), edit_fixed(std::log(mle), 10, 4));
      EXPECT_EQ(edit_fixed(std::exp(e.estimate), 10, 4), edit_fixed(mle, 10, 4));
      EXPECT_NEAR(e.estimate, std::log(mle), 1e-10);
      EXPECT_NEAR(std::exp(e.estimate), or_r, 2e-4 * std::max(1.0, or_r * or_r));
      EXPECT_NEAR(e.upper, std::log(thi), 1e-10);
      EXPECT_NEAR(std::exp(e.upper), hi_r, 2e-4 * std::max(1.0, hi_r * hi_r));
    }
    EXPECT_NEAR(e.lower, std::log(tlo), 1e-10);
    EXPECT_NEAR(std::exp(e.lower), lo_r, 2e-4 * std::max(1.0, lo_r * lo_r));
  }
  EXPECT_GT(designs, 0);
}

// -------------------------------------- several terms vs brute force

// Every case set of every stratum, each combination of them one outcome of
// the whole study, counted by its vector of sums; then the conditional law
// of term k by keeping the outcomes whose other sums equal the observed.
std::map<double, double> brute_force_law(const Design& d, int k, double& observed) {
  const int strata = static_cast<int>(d.first.size());
  const int nt = d.nt;
  // Per stratum: the sum vectors of all its case sets, and the observed one.
  std::vector<std::vector<std::vector<double>>> sets(strata);
  std::vector<double> total_observed(nt, 0);
  int offset = 0;
  for (int i = 0; i < strata; ++i) {
    const int n = d.first[i] + d.second[i];
    const int cases = d.cases_second ? d.second[i] : d.first[i];
    const int start = d.cases_second ? d.first[i] : 0;
    for (int t = start; t < start + cases; ++t)
      for (int r = 0; r < nt; ++r) total_observed[r] += d.x[(offset + t) * nt + r];
    // Subsets as increasing index lists, advanced like an odometer.
    std::vector<int> pick(cases);
    for (int j = 0; j < cases; ++j) pick[j] = j;
    for (;;) {
      std::vector<double> s(nt, 0);
      for (int j : pick)
        for (int r = 0; r < nt; ++r) s[r] += d.x[(offset + j) * nt + r];
      sets[i].push_back(s);
      int j = cases - 1;
      while (j >= 0 && pick[j] == n - cases + j) --j;
      if (j < 0) break;
      ++pick[j];
      for (int q = j + 1; q < cases; ++q) pick[q] = pick[q - 1] + 1;
    }
    offset += n;
  }
  std::map<double, double> law;
  std::vector<std::size_t> choice(strata, 0);
  for (;;) {
    std::vector<double> s(nt, 0);
    for (int i = 0; i < strata; ++i)
      for (int r = 0; r < nt; ++r) s[r] += sets[i][choice[i]][r];
    bool match = true;
    for (int r = 0; r < nt; ++r)
      if (r != k - 1 && std::fabs(s[r] - total_observed[r]) > 1e-9) match = false;
    if (match) law[std::round(s[k - 1] * 1e6) / 1e6] += 1;
    int i = 0;
    while (i < strata && ++choice[i] == sets[i].size()) choice[i++] = 0;
    if (i == strata) break;
  }
  observed = std::round(total_observed[k - 1] * 1e6) / 1e6;
  return law;
}

// The figures of a law computed directly: probabilities as count times
// e^(beta t) over the sum, roots by plain bisection on [-40, 40].
struct Direct {
  std::vector<double> t, c;
  double obs = 0;
  double mass(double beta, int side) const {  // side -1: t <= obs, +1: t >= obs, 0: all
    double shift = beta * t[0];
    for (double v : t) shift = std::max(shift, beta * v);
    double sum = 0, part = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double w = c[i] * std::exp(beta * t[i] - shift);
      sum += w;
      if ((side < 0 && t[i] <= obs) || (side > 0 && t[i] >= obs) || side == 0) part += w;
    }
    return part / sum;
  }
  double mean(double beta) const {
    double shift = beta * t[0];
    for (double v : t) shift = std::max(shift, beta * v);
    double sum = 0, m = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double w = c[i] * std::exp(beta * t[i] - shift);
      sum += w;
      m += w * t[i];
    }
    return m / sum;
  }
  template <typename F>
  static double bisect(F increasing, double target) {
    double lo = -40, hi = 40;
    for (int i = 0; i < 200; ++i) {
      const double mid = (lo + hi) / 2;
      (increasing(mid) < target ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
  }
};

void check_against_brute_force(const Design& d, double level) {
  for (int k = 1; k <= d.nt; ++k) {
    SCOPED_TRACE("term " + std::to_string(k));
    Direct law;
    for (const auto& [t, c] : brute_force_law(d, k, law.obs)) {
      law.t.push_back(t);
      law.c.push_back(c);
    }
    const Row row = run_term(d, k, level);
    ASSERT_EQ(row.status, ExactStatus::ok);
    const ExactInference& e = row.inference;
    if (law.t.size() < 2) {
      EXPECT_FALSE(e.varies);
      continue;
    }
    ASSERT_TRUE(e.varies);

    double total = 0, f_obs = 0, mean = 0;
    for (std::size_t i = 0; i < law.t.size(); ++i) total += law.c[i];
    for (std::size_t i = 0; i < law.t.size(); ++i) {
      mean += law.c[i] / total * law.t[i];
      if (law.t[i] == law.obs) f_obs = law.c[i] / total;
    }
    double score = 0, probability = 0;
    for (std::size_t i = 0; i < law.t.size(); ++i) {
      const double f = law.c[i] / total;
      if (std::fabs(law.t[i] - mean) >= std::fabs(law.obs - mean) - 1e-9) score += f;
      if (f <= f_obs * (1 + 1e-7)) probability += f;
    }
    EXPECT_NEAR(e.score_p, score, 1e-12);
    EXPECT_NEAR(e.probability_p, probability, 1e-12);
    EXPECT_NEAR(e.mid_p, probability - f_obs / 2, 1e-12);

    const double alpha = 1 - level / 100;
    const bool at_low = law.obs == law.t.front();
    const bool at_high = law.obs == law.t.back();
    EXPECT_EQ(e.median_unbiased, at_low || at_high);
    double estimate = 0;
    if (at_low) {
      estimate = Direct::bisect([&](double b) { return -law.mass(b, -1); }, -0.5);
    } else if (at_high) {
      estimate = Direct::bisect([&](double b) { return law.mass(b, 1); }, 0.5);
    } else {
      estimate = Direct::bisect([&](double b) { return law.mean(b); }, law.obs);
    }
    EXPECT_NEAR(e.estimate, estimate, 1e-8);
    if (at_low) {
      EXPECT_TRUE(std::isinf(e.lower) && e.lower < 0);
    } else {
      EXPECT_NEAR(e.lower, Direct::bisect([&](double b) { return law.mass(b, 1); }, alpha / 2),
                  1e-8);
    }
    if (at_high) {
      EXPECT_TRUE(std::isinf(e.upper) && e.upper > 0);
    } else {
      EXPECT_NEAR(e.upper, Direct::bisect([&](double b) { return -law.mass(b, -1); }, -alpha / 2),
                  1e-8);
    }
  }
}

// Rows of several subjects with nt terms each, filled from a fixed
// sequence: term values chosen from the given value lists.
Design several_terms(const std::vector<std::pair<int, int>>& groups,
                     const std::vector<std::vector<double>>& values, bool cases_second,
                     unsigned seed) {
  Design d;
  d.nt = static_cast<int>(values.size());
  d.cases_second = cases_second;
  unsigned state = seed;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (auto [a, b] : groups) {
    d.first.push_back(a);
    d.second.push_back(b);
    for (int s = 0; s < a + b; ++s)
      for (const auto& choices : values) d.x.push_back(choices[next() % choices.size()]);
  }
  return d;
}

TEST(ExactSeveralTerms, EveryFigureMatchesBruteForceEnumeration) {
  const std::vector<double> binary = {0, 1};
  const std::vector<double> ordinal = {0, 1, 2, 3};
  const std::vector<double> halves = {-1.5, 0, 0.5, 2};  // scaled by 10
  const std::vector<double> cents = {0.25, 1, 1.75};     // scaled by 100
  // Ranges too wide for a dense array of states: the sparse table is used.
  const std::vector<double> wide = {0, 137, 999, 1000, 2500};
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> groups;
    std::vector<std::vector<double>> values;
    bool cases_second;
    unsigned seed;
    double level;
  };
  const Case cases[] = {
      {"1:2 to 2:3, three terms",
       {{1, 2}, {2, 2}, {1, 3}, {2, 1}, {1, 1}},
       {binary, ordinal, halves},
       false,
       7,
       95},
      {"controls first", {{2, 1}, {3, 2}, {2, 2}, {1, 1}}, {binary, ordinal, binary}, true, 11, 95},
      {"two terms, 90 percent",
       {{1, 3}, {1, 3}, {2, 3}, {1, 2}, {2, 2}},
       {ordinal, cents},
       false,
       23,
       90},
      {"four binary terms",
       {{1, 2}, {1, 2}, {2, 2}, {1, 3}, {1, 1}, {2, 1}},
       {binary, binary, binary, binary},
       false,
       5,
       99},
      {"wide values, sparse states",
       {{1, 2}, {2, 2}, {1, 3}, {1, 1}, {2, 1}},
       {binary, wide, wide, wide},
       false,
       17,
       95},
      {"one term, mixed sizes", {{1, 4}, {3, 3}, {2, 5}}, {halves}, false, 3, 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check_against_brute_force(several_terms(c.groups, c.values, c.cases_second, c.seed), c.level);
  }
}

// An exposure only in cases, with a covariate: the median unbiased
// estimate, a finite lower limit and no upper one, as brute force says.
TEST(ExactSeveralTerms, SeparatedExposureGivesMedianUnbiasedEstimate) {
  Design d;
  d.nt = 2;
  // (exposure, age class) per subject; cases first in each stratum.
  d.first = {1, 1, 1, 2};
  d.second = {2, 3, 2, 2};
  d.x = {1, 2, 0, 1, 0, 3,        //
         1, 0, 0, 0, 0, 2, 0, 1,  //
         0, 1, 0, 2, 0, 0,        //
         1, 3, 1, 1, 0, 1, 0, 2};
  const Row row = run_term(d, 1);
  ASSERT_EQ(row.status, ExactStatus::ok);
  EXPECT_TRUE(row.inference.median_unbiased);
  EXPECT_TRUE(std::isfinite(row.inference.lower));
  EXPECT_TRUE(std::isinf(row.inference.upper));
  check_against_brute_force(d, 95);
}

// The figures an exact-integer reference gives for one design: beta, the
// limits ("inf" for none) and whether the estimate is median unbiased.
struct ReferenceFigures {
  double estimate = 0;
  double lower = 0;
  std::string upper;
  int median_unbiased = 0;
};

std::istream& operator>>(std::istream& in, ReferenceFigures& r) {
  return in >> r.estimate >> r.lower >> r.upper >> r.median_unbiased;
}

// To the printed digits, and to 1E-9.
void expect_figures(const Row& row, const ReferenceFigures& r) {
  ASSERT_EQ(row.status, ExactStatus::ok);
  const ExactInference& e = row.inference;
  ASSERT_TRUE(e.varies);
  EXPECT_EQ(e.median_unbiased, r.median_unbiased == 1);
  EXPECT_EQ(edit_fixed(e.estimate, 10, 4), edit_fixed(r.estimate, 10, 4));
  EXPECT_EQ(edit_fixed(e.lower, 10, 4), edit_fixed(r.lower, 10, 4));
  EXPECT_NEAR(e.estimate, r.estimate, 1e-9);
  EXPECT_NEAR(e.lower, r.lower, 1e-9);
  if (r.upper == "inf") {
    EXPECT_TRUE(std::isinf(e.upper) && e.upper > 0);
  } else {
    const double upper = std::strtod(r.upper.c_str(), nullptr);
    EXPECT_EQ(edit_fixed(e.upper, 10, 4), edit_fixed(upper, 10, 4));
    EXPECT_NEAR(e.upper, upper, 1e-9);
  }
}

// Strata of 5 cases and 5 controls, 5 exposed in each, so that every
// stratum multiplies the spread of the law of T by 252: past 130 strata its
// weights lie more than 1E308 apart. The reference solves the same
// equations on the exact-integer law (exact_wide_reference.py).
TEST(ExactBinaryExposure, LawsSpreadBeyondTheDoubleRangeKeepEveryState) {
  std::ifstream in(testdata("exact_wide_reference.txt"));
  ASSERT_TRUE(in) << "exact_wide_reference.txt";
  std::string line;
  int designs = 0;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name;
    int mixed = 0, clean = 0;
    ReferenceFigures r;
    fields >> name >> mixed >> clean >> r;
    ASSERT_FALSE(fields.fail()) << line;
    ++designs;
    SCOPED_TRACE(name);
    std::string groups;
    for (int i = 0; i < mixed + clean; ++i) groups += i < mixed ? "5/5/4/1," : "5/5/5/0,";
    expect_figures(run_term(binary_design(groups), 1), r);
  }
  EXPECT_GT(designs, 0);
}

// One stratum (LIMITS OFF) so large that the counts of its own case sets
// lie further apart than the double range: 1100 cases and 1100 controls
// with 1100 exposed give C(1100, 550)^2 = 1E659 ways at the middle of the
// law and 1 at its ends. The reference solves the same equations on the
// exact-integer law (exact_large_stratum_reference.py). A case set lost to
// underflow would leave the observed value without weight.
TEST(ExactBinaryExposure, AStratumWhoseCountsSpreadBeyondTheDoubleRangeKeepsThemAll) {
  std::ifstream in(testdata("exact_large_stratum_reference.txt"));
  ASSERT_TRUE(in) << "exact_large_stratum_reference.txt";
  std::string line;
  int designs = 0;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name;
    int cases = 0, controls = 0, a = 0, b = 0;
    ReferenceFigures r;
    double probability = 0;
    fields >> name >> cases >> controls >> a >> b >> r >> probability;
    ASSERT_FALSE(fields.fail()) << line;
    ++designs;
    SCOPED_TRACE(name);
    const Row row = run_term(binary_design(std::to_string(cases) + "/" + std::to_string(controls) +
                                           "/" + std::to_string(a) + "/" + std::to_string(b)),
                             1, 95, true);
    expect_figures(row, r);
    // P values below the double range print as .0000 all the same.
    if (probability > 1e-300) {
      EXPECT_NEAR(row.inference.probability_p, probability, 1e-9 * probability);
    } else {
      EXPECT_LT(row.inference.probability_p, 1e-300);
    }
  }
  EXPECT_GT(designs, 0);
}

// Counts far beyond 2^53, each with its own exponent, on both the dense
// array and the hash table: two strata of two terms, the second term
// conditioned on, its one value `wide` apart. At 3 the states fit the
// dense array; at 1E7 they do not, and the hash table holds them. The law
// of the first term, worked by hand from the three case-set pairs whose
// second sums reach the observed `wide`:
//   T = 0: 2^90 x 5*2^70              = 5 * 2^160
//   T = 1: 1 x 7 + 2^90 x 3*2^55      = 7 + 3 * 2^145
//   T = 2: 3*2^60 x 7                 = 21 * 2^60
// A count that lost its exponent would leave only its mantissa: 2^90
// would weigh what 1 weighs, and the law would be another.
TEST(ExactDistribution, CountsBeyondTwoToThe53KeepTheirExponentsInEitherTable) {
  struct Set {
    std::int64_t t1, t2;
    double count;  // whole, at most 2^53
    int shift;     // the count is count * 2^shift
  };
  auto stratum = [](const std::vector<Set>& sets, std::vector<std::int64_t> observed) {
    ExactStratum st;
    st.low.assign(2, 0);
    st.range.assign(2, 0);
    for (const Set& s : sets) {
      st.sums.insert(st.sums.end(), {s.t1, s.t2});
      st.range[0] = std::max(st.range[0], s.t1);
      st.range[1] = std::max(st.range[1], s.t2);
      int e = 0;
      const double m = std::frexp(s.count, &e);
      st.counts.push_back(Weight{m, e + s.shift});
      ++st.sets;
    }
    st.observed = std::move(observed);
    return st;
  };
  const double ln2 = std::numbers::ln2;
  const std::vector<double> want = {std::log(5.0) + 160 * ln2, std::log(3.0) + 145 * ln2,
                                    std::log(21.0) + 60 * ln2};
  for (const std::int64_t wide : {std::int64_t{3}, std::int64_t{10'000'000}}) {
    SCOPED_TRACE(wide);
    ExactData data;
    data.terms = 2;
    data.scale = {1, 1};
    data.binary = {true, true};
    data.strata.push_back(stratum({{0, 0, 1, 0}, {1, 0, 3, 60}, {0, wide, 1, 90}}, {0, wide}));
    data.strata.push_back(stratum({{0, 0, 5, 70}, {1, wide, 7, 0}, {1, 0, 3, 55}}, {0, 0}));
    const DistributionOutcome outcome = conditional_distribution(data, 1);
    ASSERT_EQ(outcome.status, ExactStatus::ok);
    EXPECT_EQ(outcome.distribution.values, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(outcome.distribution.observed, 0);
    ASSERT_EQ(outcome.distribution.log_weights.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(outcome.distribution.log_weights[i], want[i], 1e-12 * want[i]) << "T = " << i;
  }
}

// ---------------------------------------------------- refusals and limits

TEST(ExactPrepare, Refusals) {
  Design fractions = binary_design("1/2/1/0,1/2/0/1");
  fractions.x[1] = 0.125;  // whole only at a scale of 1000
  EXPECT_EQ(prepare_exact(fractions.view(), 1, false).status, ExactStatus::not_whole);

  Design second_term;
  second_term.nt = 2;
  second_term.first = {1, 1};
  second_term.second = {1, 2};
  second_term.x = {1, 0.5, 0, 1.25, 1, 2.001, 0, 1, 1, 0};
  const ExactPrepared refused = prepare_exact(second_term.view(), 2, false);
  EXPECT_EQ(refused.status, ExactStatus::not_whole);
  EXPECT_EQ(refused.term, 2);

  Design big;
  big.first = {5};
  big.second = {6};
  big.x.assign(11, 0);
  big.x[0] = 1;
  EXPECT_EQ(prepare_exact(big.view(), 1, false).status, ExactStatus::too_large);

  // A stratum of 12 controls, or of 40 cases, has one case set: it is not
  // refused and changes no figure (beyond the bisection's rounding).
  const Design plain = binary_design("1/2/1/0,2/3/1/1,1/3/0/1,2/2/2/0");
  const Row without = run_term(plain, 1);
  ASSERT_EQ(without.status, ExactStatus::ok);
  for (const std::string extra : {"0/12/0/5", "40/0/17/0"}) {
    SCOPED_TRACE(extra);
    const Row with = run_term(binary_design("1/2/1/0,2/3/1/1," + extra + ",1/3/0/1,2/2/2/0"), 1);
    ASSERT_EQ(with.status, ExactStatus::ok);
    EXPECT_NEAR(with.inference.estimate, without.inference.estimate, 1e-9);
    EXPECT_NEAR(with.inference.lower, without.inference.lower, 1e-9);
    EXPECT_NEAR(with.inference.upper, without.inference.upper, 1e-9);
    EXPECT_NEAR(with.inference.probability_p, without.inference.probability_p, 1e-9);
  }

  // Values in units of 1E-7, and values whose fraction single precision
  // can no longer resolve, are not whole at any scale; large whole values
  // and exact decimals are.
  struct Value {
    double x;
    bool whole;
    int scale;
  };
  const Value values[] = {
      {3e-7, false, 0},
      {static_cast<float>(3e-7), false, 0},
      {static_cast<float>(1000000.4), false, 0},  // 1000000.375
      {1000000.375, false, 0},
      {500000.7, true, 10},                      // exact in double
      {static_cast<float>(500000.7), true, 10},  // tenths still apart
      {1000000.5, true, 10},
      {1000000, true, 1},
      {static_cast<float>(-12.34), true, 100},
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.x);
    Design d = binary_design("1/1/1/0,1/1/0/1");
    d.x[0] = v.x;
    const ExactPrepared p = prepare_exact(d.view(), 1, false);
    EXPECT_EQ(p.status, v.whole ? ExactStatus::ok : ExactStatus::not_whole);
    if (v.whole) {
      EXPECT_EQ(p.data.scale[0], v.scale);
    }
  }

  // Values stored in single precision are whole after scaling.
  Design single = binary_design("1/2/1/0,1/2/0/1");
  single.x[0] = static_cast<float>(3.3);
  single.x[4] = static_cast<float>(0.7);
  const ExactPrepared scaled = prepare_exact(single.view(), 1, false);
  ASSERT_EQ(scaled.status, ExactStatus::ok);
  EXPECT_EQ(scaled.data.scale[0], 10);
}

TEST(ExactPrepare, StrataOfAnySizeHaveTheSumsOfEveryCaseSet) {
  // Strata of 12, 14 and 6 subjects, two terms of small whole values; the
  // case sets' sums by the recursion over subjects against every subset.
  Design d;
  d.nt = 2;
  d.first = {3, 2, 1};
  d.second = {9, 12, 5};
  unsigned v = 7;
  for (int i = 0; i < 32 * 2; ++i) {
    v = v * 1103515245u + 12345u;
    d.x.push_back(static_cast<double>((v >> 16) % 4));
  }
  StrataView view = d.view();
  EXPECT_EQ(prepare_exact(view, 2, false).status, ExactStatus::too_large);
  view.stratum_subjects = kUnlimited;
  const ExactPrepared prepared = prepare_exact(view, 2, false);
  ASSERT_EQ(prepared.status, ExactStatus::ok);
  int offset = 0;
  for (int i = 0; i < 3; ++i) {
    const int n = d.first[i] + d.second[i];
    std::map<std::vector<std::int64_t>, double> want;
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
      if (std::popcount(mask) != d.first[i]) continue;
      std::vector<std::int64_t> sum(2, 0);
      for (int t = 0; t < n; ++t)
        if (mask >> t & 1u)
          for (int r = 0; r < 2; ++r)
            sum[r] += static_cast<std::int64_t>(d.x[(offset + t) * 2 + r]);
      want[sum] += 1;
    }
    const ExactStratum& st = prepared.data.strata[i];
    std::map<std::vector<std::int64_t>, double> got;
    for (int s = 0; s < st.sets; ++s)
      got[{st.sums[s * 2] + st.low[0], st.sums[s * 2 + 1] + st.low[1]}] =
          std::ldexp(st.counts[s].m, st.counts[s].e);
    EXPECT_EQ(got, want) << "stratum " << i;
    offset += n;
  }
  // Strata within the limits are prepared as they always were.
  const Design small = binary_design("1/2/1/0,2/3/1/1");
  StrataView any = small.view();
  any.stratum_subjects = kUnlimited;
  const ExactPrepared a = prepare_exact(small.view(), 1, false);
  const ExactPrepared b = prepare_exact(any, 1, false);
  ASSERT_EQ(a.data.strata.size(), b.data.strata.size());
  for (std::size_t i = 0; i < a.data.strata.size(); ++i) {
    EXPECT_EQ(a.data.strata[i].sums, b.data.strata[i].sums);
    EXPECT_EQ(a.data.strata[i].counts, b.data.strata[i].counts);
  }
}

TEST(ExactPrepare, ALargeStratumBeyondTheBudgetNamesItsWidestTerm) {
  // 60 subjects, 30 cases, values spread over a million: the sums of the
  // case sets are too many to hold.
  Design d;
  d.nt = 2;
  d.first = {30};
  d.second = {30};
  unsigned v = 11;
  for (int j = 0; j < 60; ++j) {
    v = v * 1103515245u + 12345u;
    d.x.push_back(j % 2);
    d.x.push_back(static_cast<double>((v >> 8) % 1000003));
  }
  StrataView view = d.view();
  view.stratum_subjects = kUnlimited;
  const ExactPrepared prepared = prepare_exact(view, 2, false);
  EXPECT_EQ(prepared.status, ExactStatus::too_many_states);
  EXPECT_EQ(prepared.term, 2);
}

TEST(ExactDistribution, TooManyStatesNamesTheWidestTerm) {
  // Values up to 1E11 in two terms: no key space holds the states.
  Design huge;
  huge.nt = 3;
  huge.first = {1, 1};
  huge.second = {1, 1};
  huge.x = {1, 1e11, 2e9, 0, 3e10, 0, 1, 5, 0, 0, 7e10, 3e9};
  const ExactPrepared prepared = prepare_exact(huge.view(), 3, false);
  ASSERT_EQ(prepared.status, ExactStatus::ok);
  const DistributionOutcome outcome = conditional_distribution(prepared.data, 1);
  EXPECT_EQ(outcome.status, ExactStatus::too_many_states);
  EXPECT_EQ(outcome.term, 2);

  // Many distinct sums in three terms: the states outgrow the budget.
  Design wide;
  wide.nt = 3;
  unsigned state = 1;
  for (int i = 0; i < 60; ++i) {
    wide.first.push_back(2);
    wide.second.push_back(3);
    for (int s = 0; s < 5; ++s) {
      for (int r = 0; r < 3; ++r) {
        state = state * 1103515245u + 12345u;
        wide.x.push_back(static_cast<double>((state >> 16) % (r == 2 ? 2000 : 3)));
      }
    }
  }
  const ExactPrepared wide_prepared = prepare_exact(wide.view(), 3, false);
  ASSERT_EQ(wide_prepared.status, ExactStatus::ok);
  const DistributionOutcome grown = conditional_distribution(wide_prepared.data, 3);
  EXPECT_EQ(grown.status, ExactStatus::too_many_states);
  EXPECT_EQ(grown.term, 3);
}

// Five binary terms on 75 sets of 1 case and 3 controls: the joint
// statistics outgrow the budget although no term can take fewer classes,
// which the data mark so that the refusal names the number of terms.
TEST(ExactDistribution, ManyBinaryTermsOutgrowTheBudgetAsBinaryTerms) {
  Design d;
  d.nt = 5;
  std::uint32_t seed = 12345;
  for (int set = 0; set < 75; ++set) {
    d.first.push_back(1);
    d.second.push_back(3);
    for (int v = 0; v < 4 * d.nt; ++v) {
      seed = seed * 1103515245u + 12345u;
      d.x.push_back(static_cast<double>(seed >> 16 & 1u));
    }
  }
  const ExactPrepared prepared = prepare_exact(d.view(), d.nt, false);
  ASSERT_EQ(prepared.status, ExactStatus::ok);
  EXPECT_EQ(prepared.data.binary, std::vector<bool>(5, true));
  const DistributionOutcome outcome = conditional_distribution(prepared.data, 1);
  ASSERT_EQ(outcome.status, ExactStatus::too_many_states);
  EXPECT_TRUE(prepared.data.binary[static_cast<std::size_t>(outcome.term - 1)]);

  // A term of three values is not binary; one of the two values 3 and 5
  // is.
  Design three = binary_design("1/2/1/0,1/2/0/1");
  three.x[2] = 2;
  EXPECT_EQ(prepare_exact(three.view(), 1, false).data.binary, std::vector<bool>{false});
  Design coded = binary_design("1/2/1/0,1/2/0/1");
  for (double& x : coded.x) x = x * 2 + 3;
  EXPECT_EQ(prepare_exact(coded.view(), 1, false).data.binary, std::vector<bool>{true});
}

TEST(ExactDistribution, NoVariationWithinStrataGivesNoInference) {
  // Term 2 is constant within every stratum.
  Design d;
  d.nt = 2;
  d.first = {1, 1, 1};
  d.second = {2, 2, 1};
  d.x = {1, 4, 0, 4, 1, 4, 0, 2, 1, 2, 1, 2, 1, 7, 0, 7};
  EXPECT_FALSE(run_term(d, 2).inference.varies);
  EXPECT_TRUE(run_term(d, 1).inference.varies);
}

TEST(ExactDistribution, ProgressReportsEveryStratum) {
  const Design d = binary_design("1/4/1/1,1/4/0/2,1/4/1/0");
  const ExactPrepared prepared = prepare_exact(d.view(), 1, false);
  std::vector<int> seen;
  conditional_distribution(prepared.data, 1, [&](int s) { seen.push_back(s); });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

  // E and a Z spread over 0 to 30000: millions of states a stratum, so
  // the stratum under way is reported too, in order, before it ends.
  Design wide;
  wide.nt = 2;
  for (int set = 0; set < 6; ++set) {
    wide.first.push_back(1);
    wide.second.push_back(3);
    for (int j = 0; j < 4; ++j) {
      wide.x.push_back((set + j) % 2);
      wide.x.push_back((set * 7919 + j * 10007) % 30001);
    }
  }
  const ExactPrepared large = prepare_exact(wide.view(), 2, false);
  ASSERT_EQ(large.status, ExactStatus::ok);
  std::vector<int> calls;
  const DistributionOutcome outcome =
      conditional_distribution(large.data, 1, [&](int s) { calls.push_back(s); });
  ASSERT_EQ(outcome.status, ExactStatus::ok);
  EXPECT_GT(calls.size(), 6u);
  EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
  EXPECT_EQ(calls.back(), 6);

  // A small stratum, then one of 80 subjects (40 cases) with values spread
  // over 0 to 99: its case sets' sums, summed subject by subject, report
  // the stratum under way while they run.
  Design big;
  big.first = {1, 40};
  big.second = {2, 40};
  for (int j = 0; j < 83; ++j) big.x.push_back((j * 37) % 100);
  StrataView view = big.view();
  view.stratum_subjects = kUnlimited;
  std::vector<int> summing;
  const ExactPrepared summed = prepare_exact(view, 1, false, [&](int s) { summing.push_back(s); });
  ASSERT_EQ(summed.status, ExactStatus::ok);
  ASSERT_FALSE(summing.empty());
  EXPECT_EQ(summing.front(), 2);
  EXPECT_EQ(summing.back(), 2);
}

}  // namespace

namespace {

// The law of T = X1 + X2 for two independent fair coins, weights 1:2:1,
// has closed forms: P(T <= 0; theta) = 1 / (1 + e^theta)^2.
TEST(ExactInference, ClosedFormsOfASymmetricLaw) {
  struct Case {
    std::int64_t observed;
    int scale;
    bool varies;
    bool median_unbiased;
    double estimate, lower, upper, score, probability, mid;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double upper0 = std::log(std::sqrt(40.0) - 1);  // (1 + e^u)^2 = 40
  // P(T <= 1) = (1 + 2x) / (1 + x)^2 = 0.025: x^2 - 78x - 39 = 0.
  const double upper1 = std::log((78 + std::sqrt(6240.0)) / 2);
  const Case cases[] = {
      // The middle: the MLE is 0 and every value is as probable or less.
      {1, 1, true, false, 0, -upper1, upper1, 1, 1, 0.75},
      // The low end: median unbiased, e^b = sqrt(2) - 1; a scale of 10
      // multiplies every coefficient by 10.
      {0, 10, true, true, 10 * std::log(std::sqrt(2.0) - 1), -inf, 10 * upper0, 0.5, 0.5, 0.375},
      {2, 1, true, true, -std::log(std::sqrt(2.0) - 1), -upper0, inf, 0.5, 0.5, 0.375},
      // An observed value that is not in the law leaves nothing to infer.
      {3, 1, false, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.observed);
    ConditionalDistribution d;
    d.values = {0, 1, 2};
    d.log_weights = {std::log(0.5), 0, std::log(0.5)};
    d.observed = c.observed;
    d.scale = c.scale;
    const ExactInference e = exact_inference(d, 95);
    ASSERT_EQ(e.varies, c.varies);
    if (!c.varies) continue;
    EXPECT_EQ(e.median_unbiased, c.median_unbiased);
    EXPECT_NEAR(e.estimate, c.estimate, 1e-12);
    if (std::isinf(c.lower)) {
      EXPECT_EQ(e.lower, c.lower);
    } else {
      EXPECT_NEAR(e.lower, c.lower, 1e-12);
    }
    if (std::isinf(c.upper)) {
      EXPECT_EQ(e.upper, c.upper);
    } else {
      EXPECT_NEAR(e.upper, c.upper, 1e-12);
    }
    EXPECT_NEAR(e.score_p, c.score, 1e-15);
    EXPECT_NEAR(e.probability_p, c.probability, 1e-15);
    EXPECT_NEAR(e.mid_p, c.mid, 1e-15);
  }
}

}  // namespace
