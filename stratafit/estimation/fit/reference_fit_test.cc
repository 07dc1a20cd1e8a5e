// Fits of the two example data sets compared with exact conditional
// logistic regression in R (survival::clogit, method "exact"; the script is
// testdata/reference.R). Its score test is taken at zero coefficients and
// its likelihood-ratio test is 2 (loglik(estimate) - loglik(0)): the same
// two model tests as ours. The R numbers are recorded here to 4 decimals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stratafit/estimation/core/test_support.h"
#include "stratafit/estimation/fit/fit.h"

namespace {

using estimation_test::example;

// A data file: "!" comment lines, a header line of names, then rows of
// numbers separated by blanks or commas.
struct Table {
  std::map<std::string, int> column;
  std::vector<std::vector<double>> rows;
};

Table read_table(const std::string& name) {
  Table t;
  std::ifstream in(example(name));
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '!') continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream words(line);
    if (header) {
      std::string word;
      for (int i = 0; words >> word; ++i) t.column[word] = i;
      header = false;
    } else {
      std::vector<double> row;
      for (double v; words >> v;) row.push_back(v);
      t.rows.push_back(row);
    }
  }
  return t;
}

// The strata of consecutive records with the same set number, records
// with a missing value (-9) in a used column dropped, cases first within
// each set. A term is a product of columns.
struct Strata {
  std::vector<int> cases;
  std::vector<int> controls;
  std::vector<double> x;
  int n = 0;
  StrataView view() const { return estimation_test::view_of(cases, controls, x, n); }
};

Strata build(const Table& t, const std::string& set, const std::string& response,
             const std::vector<std::vector<std::string>>& terms) {
  Strata s;
  s.n = static_cast<int>(terms.size());
  const auto col = [&](const std::string& name) { return t.column.at(name); };
  std::size_t i = 0;
  while (i < t.rows.size()) {
    const double id = t.rows[i][col(set)];
    std::vector<std::vector<double>> case_rows, control_rows;
    for (; i < t.rows.size() && t.rows[i][col(set)] == id; ++i) {
      const auto& row = t.rows[i];
      bool complete = row[col(response)] != -9;
      std::vector<double> values;
      for (const auto& factors : terms) {
        double v = 1;
        for (const auto& f : factors) {
          if (row[col(f)] == -9) complete = false;
          v *= row[col(f)];
        }
        values.push_back(v);
      }
      if (!complete) continue;
      (row[col(response)] == 1 ? case_rows : control_rows).push_back(values);
    }
    s.cases.push_back(static_cast<int>(case_rows.size()));
    s.controls.push_back(static_cast<int>(control_rows.size()));
    for (const auto& r : case_rows) s.x.insert(s.x.end(), r.begin(), r.end());
    for (const auto& r : control_rows) s.x.insert(s.x.end(), r.begin(), r.end());
  }
  return s;
}

struct Reference {
  const char* what;
  const char* file;
  const char* set;
  const char* response;
  std::vector<std::vector<std::string>> terms;
  std::vector<double> coefficient;
  std::vector<double> standard_error;
  double score;
  double likelihood_ratio;
};

TEST(ReferenceFit, AgreesWithExactConditionalLogisticRegressionInR) {
  const Reference cases[] = {
      {"ENDOMET D = GALL + EST + HYP",
       "ENDOMET.DAT",
       "SET",
       "D",
       {{"GALL"}, {"EST"}, {"HYP"}},
       {1.2761, 2.1244, -0.0401},
       {0.4110, 0.4473, 0.3431},
       39.9235,
       45.0602},
      // OB is missing for some subjects; six sets lose their case
      {"ENDOMET D = GALL + EST + OB + GALL*EST",
       "ENDOMET.DAT",
       "SET",
       "D",
       {{"GALL"}, {"EST"}, {"OB"}, {"GALL", "EST"}},
       {3.0248, 2.6632, 0.4309, -2.1513},
       {1.0220, 0.7417, 0.4024, 1.1282},
       30.8230,
       37.7909},
      {"INFERT CASE = SPONT + INDUCED",
       "INFERT.DAT",
       "STRATUM",
       "CASE",
       {{"SPONT"}, {"INDUCED"}},
       {1.9859, 1.4090},
       {0.3524, 0.3607},
       48.4386,
       53.1542},
      // the sets were matched on parity: PARITY is constant within every
      // set (R: NA); it is held at 0 with variance 0, and the rest is the
      // fit without it
      {"INFERT CASE = SPONT + INDUCED + PARITY",
       "INFERT.DAT",
       "STRATUM",
       "CASE",
       {{"SPONT"}, {"INDUCED"}, {"PARITY"}},
       {1.9859, 1.4090, 0},
       {0.3524, 0.3607, 0},
       48.4386,
       53.1542},
  };
  for (const Reference& r : cases) {
    const Strata s = build(read_table(r.file), r.set, r.response, r.terms);
    std::vector<double> b(s.n, 0.0);
    FitResult fit;
    fit_model(s.view(), std::span(b).first(s.n), 1e-10, fit);
    ASSERT_EQ(fit.status, FitStatus::converged) << r.what;
    constexpr double kTol = 0.51e-4;  // the reference values are rounded to 4 decimals
    for (int i = 0; i < s.n; ++i) {
      EXPECT_NEAR(b[i], r.coefficient[i], kTol) << r.what << " coefficient " << i + 1;
      const double se = std::sqrt(fit.covariance[(i + 1) * (i + 2) / 2 - 1]);
      EXPECT_NEAR(se, r.standard_error[i], kTol) << r.what << " SE " << i + 1;
    }
    EXPECT_NEAR(fit.score_statistic, r.score, kTol) << r.what;
    EXPECT_NEAR(fit.likelihood_ratio, r.likelihood_ratio, kTol) << r.what;
  }
}

}  // namespace
