// Results as data: the rows of every analysis since the last ESTIMATE
// and the fitted model's summary, written as comma-separated text that R's
// read.csv and pandas read without options. Numbers carry 17 significant
// digits, so that they are the very doubles the report rounds; infinite
// limits are Inf and -Inf, and a figure that does not exist is an empty
// cell.
#pragma once

#include <limits>
#include <string>
#include <vector>

constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

// One term of one analysis (ESTIMATE, LR, TEST, EXACT, FIRTH, COMBINE).
struct ResultRow {
  std::string analysis;
  std::string term;
  double estimate = kNoFigure;
  double se = kNoFigure;
  double z = kNoFigure;
  double p = kNoFigure;
  double lower = kNoFigure;
  double upper = kNoFigure;
  double odds_ratio = kNoFigure;
  double or_lower = kNoFigure;
  double or_upper = kNoFigure;
  double df = kNoFigure;
  double statistic = kNoFigure;
  double level = kNoFigure;
  // EXACT: the probability test's P, the mid-P, and whether the estimate
  // is median unbiased (empty for other analyses).
  double prob_p = kNoFigure;
  double mid_p = kNoFigure;
  std::string median_unbiased;
  // FIRTH: the penalized likelihood-ratio statistic of the term.
  double penalized_lr = kNoFigure;
};

// The fitted model of the last ESTIMATE.
struct ModelSummary {
  double log_likelihood_null = 0;  // at 0
  double log_likelihood = 0;       // at the estimate
  int df = 0;                      // the model's rank
  int subjects = 0;
  int cases = 0;
  int strata = 0;
  int terms = 0;
  double level = 0;
  double score_statistic = 0;
  double likelihood_ratio = 0;
  std::vector<std::string> term_names;
  std::vector<std::vector<double>> covariance;  // terms x terms, whole
  // Under COUNTS: the dispersion (Pearson chi-square / df), if estimated.
  double dispersion = kNoFigure;
  // Under CLUSTER: the number of clusters, the robust Wald statistic and
  // the robust covariance; otherwise no clusters and no rows.
  int clusters = 0;
  double robust_wald = kNoFigure;
  std::vector<std::vector<double>> robust_covariance;
};

// The rows an ESTIMATE prints: coefficient, standard error, z, P, the
// limits at `level` percent and the odds ratios. A term without a
// standard error has only its coefficient.
ResultRow estimate_row(const std::string& term, double coefficient, double variance, double level);

// The results file: a line of column names, then one line a row.
std::string results_csv(const std::vector<ResultRow>& rows);

// The model file: item, term, value and a column a term. The items
// loglik_null, loglik, aic, df, score, lr, subjects, cases, strata, terms
// and level have their value; the covariance matrix is the rows of item
// vcov, one a term. Under COUNTS the item dispersion follows; under
// CLUSTER the items clusters and robust_wald and the rows of robust_vcov.
std::string model_csv(const ModelSummary& model);

// A number as the files hold it.
std::string csv_number(double value);
