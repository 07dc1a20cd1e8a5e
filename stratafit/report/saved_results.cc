/*
 * Turns results into comma-separated text. csv_number writes each figure, quoted() wraps text
 * cells, and add_line joins cells with commas and ends each line in LF. estimate_row derives the
 * standard error, z, P, limits and odds ratios from a coefficient and its variance; any figure
 * left as kNoFigure becomes an empty cell. results_csv writes a fixed header and then one line per
 * row. model_csv writes a header with one column per term name, then the scalar items padded to
 * that width, then the covariance rows.
 */
#include "stratafit/report/saved_results.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "stratafit/report/probability.h"

namespace {

// A text cell, quoted, with any quote in it doubled.
std::string quoted(const std::string& text) {
  std::string cell = "\"";
  for (const char c : text) {
    // Each quote is written twice, so a"b becomes "a""b".
    if (c == '"') cell += '"';
    cell += c;
  }
  cell += '"';
  return cell;
}

void add_line(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += cells[i];
  }
  out += '\n';
}

}  // namespace

std::string csv_number(double value) {
  // NaN, the kNoFigure marker, is written as an empty cell.
  if (std::isnan(value)) return {};
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  // Whole numbers of counts and degrees of freedom are written as such.
  if (std::trunc(value) == value && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  // The longest form, a sign, 17 digits, a point and "e-308", is 24 characters and fits the
  // 32-character buffer.
  return std::string(buffer, result.ptr);
}

ResultRow estimate_row(const std::string& term, double coefficient, double variance, double level) {
  ResultRow row;
  row.analysis = "ESTIMATE";
  row.term = term;
  row.estimate = coefficient;
  row.level = level;
  const double sd = std::sqrt(variance);
  // This catches a variance of 0 and a negative variance, whose square root is NaN. Only the
  // analysis, term, estimate and level are then filled.
  if (!(sd > 0)) return row;
  row.se = sd;
  row.z = coefficient / sd;
  row.p = 2 * normal_tail(std::fabs(row.z), true);
  // At level 95, (1 - 0.95) / 2 = 0.025, whose quantile is -1.96, so zq = 1.96. With no quantile,
  // zq is 0 and both limits equal the coefficient.
  const double zq = -precise_normal_quantile((1 - level / 100) / 2).value_or(0.0);
  row.lower = coefficient - zq * sd;
  row.upper = coefficient + zq * sd;
  row.odds_ratio = std::exp(coefficient);
  row.or_lower = std::exp(row.lower);
  row.or_upper = std::exp(row.upper);
  return row;
}

std::string results_csv(const std::vector<ResultRow>& rows) {
  std::string out;
  add_line(out, {"analysis", "term", "estimate", "se", "z", "p", "lower", "upper", "or", "or_lower",
                 "or_upper", "df", "statistic", "level", "prob_p", "mid_p", "median_unbiased",
                 "penalized_lr"});
  for (const ResultRow& r : rows) {
    add_line(out,
             {quoted(r.analysis), quoted(r.term), csv_number(r.estimate), csv_number(r.se),
              csv_number(r.z), csv_number(r.p), csv_number(r.lower), csv_number(r.upper),
              csv_number(r.odds_ratio), csv_number(r.or_lower), csv_number(r.or_upper),
              csv_number(r.df), csv_number(r.statistic), csv_number(r.level), csv_number(r.prob_p),
              csv_number(r.mid_p), r.median_unbiased, csv_number(r.penalized_lr)});
  }
  return out;
}

std::string model_csv(const ModelSummary& model) {
  std::string out;
  std::vector<std::string> header = {"item", "term", "value"};
  for (const std::string& name : model.term_names) header.push_back(quoted(name));
  add_line(out, header);
  const std::size_t n = model.term_names.size();
  const auto item = [&](const char* name, double value) {
    // Each item has its name, an empty term cell and its value, then empty cells up to 3 + n. With
    // two terms, aic gives "aic",,7,,.
    std::vector<std::string> cells = {quoted(name), "", csv_number(value)};
    cells.resize(3 + n);
    add_line(out, cells);
  };
  item("loglik_null", model.log_likelihood_null);
  item("loglik", model.log_likelihood);
  // With a log-likelihood of -1.5 and 2 df: 3 + 4 = 7.
  item("aic", -2 * model.log_likelihood + 2 * model.df);
  item("df", model.df);
  item("score", model.score_statistic);
  item("lr", model.likelihood_ratio);
  item("subjects", model.subjects);
  item("cases", model.cases);
  item("strata", model.strata);
  item("terms", model.terms);
  item("level", model.level);
  const auto matrix = [&](const char* name, const std::vector<std::vector<double>>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Row i is labelled by term_names[i] and n entries are read from it. term_names must
      // therefore have an entry for each row, and each row at least n values.
      std::vector<std::string> cells = {quoted(name), quoted(model.term_names[i]), ""};
      for (std::size_t j = 0; j < n; ++j) cells.push_back(csv_number(rows[i][j]));
      add_line(out, cells);
    }
  };
  matrix("vcov", model.covariance);
  // Dispersion is written only when it is not NaN, and the cluster items only when there are
  // clusters.
  if (!std::isnan(model.dispersion)) item("dispersion", model.dispersion);
  if (model.clusters > 0) {
    item("clusters", model.clusters);
    item("robust_wald", model.robust_wald);
    matrix("robust_vcov", model.robust_covariance);
  }
  return out;
}
