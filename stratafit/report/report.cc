#include "stratafit/report/report.h"

#include <cmath>

#include "stratafit/report/probability.h"
#include "stratafit/report/terms.h"

namespace {

FieldValues label_values(std::span<const VariableLabel> labels, int variable) {
  FieldValues values;
  append_chars(values, label_text(labels, variable));
  return values;
}

// Walks the predictors of the terms in order: every factor of a product but
// the last gets a line of its own ending in "*"; the term's numbers go on
// the line of its last predictor, which `last` writes.
template <typename LastLine>
void walk_terms(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels,
                LastLine last) {
  for (int t = 0; t < model.term_count; ++t) {
    last(t, write_factor_lines(output, R"~(1X, 12A1, "*")~", model, labels, t));
  }
}

}  // namespace

int model_df(const BaseFit& fit, int term_count) { return fit.rank >= 0 ? fit.rank : term_count; }

void write_report(Unit& output, const BaseFit& fit, const ModelSpec& model,
                  std::span<const VariableLabel> labels, double level) {
  const int nt = model.term_count;
  if (nt >= 1) {
    const double s = fit.score_statistic;
    const double l = fit.likelihood_ratio;
    const int df = model_df(fit, nt);
    write_records(
        output,
        R"~(/, "              Score statistic = ", F12.4, I8, " df  (P =", F6.4, ")", /,)~"
        R"~( "   Likelihood ratio statistic = ", F12.4, I8, " df  (P =", F6.4, ")")~",
        {s, df, chi_square_tail(s, df), l, df, chi_square_tail(l, df)});
  }
  write_records(output, R"~(/, 25X, "Dependent Variable = ", 12A1)~",
                label_values(labels, model.response));
  write_coefficient_table(output, fit, model, labels);
  write_confidence_limits(output, fit, model, labels, level);
}

void write_coefficient_table(Unit& output, const BaseFit& fit, const ModelSpec& model,
                             std::span<const VariableLabel> labels) {
  const auto b = [&](int t) { return fit.coefficients[t]; };
  const auto se = [&](int t) { return std::sqrt(fit.covariance[t][t]); };
  write_records(output, R"~(/, 14X, "  Coefficient    Standard       Coef/SE    ""P value""", /,)~"
                        R"~( 14X, "                   Error", /)~");

  walk_terms(output, model, labels, [&](int t, FieldValues values) {
    const double sd = se(t);
    values.emplace_back(fitted_fixed(b(t), 11, 4, 2, false));
    if (sd > 0) {
      const double z = b(t) / sd;
      // A standard error from 1E7 would run into the coefficient.
      values.emplace_back(fitted_fixed(sd, 13, 4, 0, true));
      values.emplace_back(fitted_fixed(z, 15, 4, 2, true));
      values.emplace_back(2 * normal_tail(std::fabs(z), true));
      write_records(output, "1X, 12A1, 1X, A11, A13, A15, F11.4", values);
    } else {
      write_records(output, R"~(1X, 12A1, 1X, A11, 10X, ".", 14X, ".", 10X, ".")~", values);
    }
  });
  const int nt = model.term_count;
  // A coefficient whose standard error is below what four decimals show
  // prints as .0000 beside a z that is not 0: the reader is told to rescale.
  for (int t = 0; t < nt; ++t) {
    const double sd = se(t);
    if (sd > 0 && sd < 0.00005 && b(t) != 0) {
      write_records(
          output,
          R"~(1X, 1X, A, ": coefficient and standard error too small for four decimals;", /,)~"
          R"~( "    divide the variable by a power of ten to show them.")~",
          {term_name(model, labels, t)});
    }
  }
}

void write_confidence_limits(Unit& output, const BaseFit& fit, const ModelSpec& model,
                             std::span<const VariableLabel> labels, double level) {
  const auto b = [&](int t) { return fit.coefficients[t]; };
  const auto se = [&](int t) { return std::sqrt(fit.covariance[t][t]); };
  write_records(output,
                R"~(/, 33X, F5.1, "-% Confidence limits", /, 24X, "Coefficient", 21X,)~"
                R"~( "Odds ratio", /, 17X, "lower", 15X, "upper", 7X, "lower", 15X, "upper", /,)~"
                R"~( 17X, "limit", 15X, "limit", 7X, "limit", 15X, "limit", /)~",
                {level});

  // The two-sided critical value. LEVEL keeps the level within [50, 100),
  // so the quantile always exists; were it missing, 0 would stand for it.
  const double zq = -normal_quantile((1 - level / 100) / 2).value_or(0.0);
  walk_terms(output, model, labels, [&](int t, FieldValues values) {
    const double sd = se(t);
    if (!(sd > 0)) {
      write_records(output, R"~(1X, 12A1, 7X, ".", 9X, ".", 9X, ".", 11X, ".", 9X, ".", 9X, ".")~",
                    values);
      return;
    }
    const double lower = b(t) - zq * sd;
    const double upper = b(t) + zq * sd;
    append_limits(values, lower, b(t), upper);
    // e^upper is not formed beyond e^80.
    if (upper > 80) {
      write_records(output, R"~(1X, 12A1, 3A10, 9X, "Too big to print.")~", values);
    } else {
      // The odds ratio and its upper limit follow the column before with
      // no space between: from 1E4 they keep a blank with fewer decimals.
      values.emplace_back(fitted_fixed(std::exp(lower), 10, 4, 2, false));
      values.emplace_back(fitted_fixed(std::exp(b(t)), 10, 4, 2, true));
      values.emplace_back(fitted_fixed(std::exp(upper), 10, 4, 2, true));
      write_records(output, "1X, 12A1, 3A10, 2X, 3A10", values);
    }
  });
}
