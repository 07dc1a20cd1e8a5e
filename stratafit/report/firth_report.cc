#include "stratafit/report/firth_report.h"

#include <cmath>
#include <string>

#include "stratafit/report/probability.h"
#include "stratafit/report/terms.h"

namespace {

// The limits, their coefficient and their odds ratios, after the label in
// `values`. A limit whose search failed shows "."; one where l* never
// falls far enough, -INF or INF.
void write_limits_line(Unit& output, FieldValues values, const FirthRow& row) {
  const double lower = std::isfinite(row.lower) ? row.lower : 0;
  const double upper = std::isfinite(row.upper) ? row.upper : 0;
  append_limits(values, lower, row.estimate, upper);
  const auto mark = [&](std::size_t at, double limit, bool low) {
    if (std::isnan(limit)) values[at] = "         .";
    if (std::isinf(limit)) values[at] = low ? "      -INF" : "       INF";
  };
  mark(values.size() - 3, row.lower, true);
  mark(values.size() - 1, row.upper, false);
  // e^b is not formed beyond e^80, nor shown beside a failed upper search
  // when the estimate itself is past it.
  const double largest = std::isnan(row.upper) ? row.estimate : row.upper;
  if (!(largest <= 80)) {
    write_records(output, R"~(1X, 12A1, 3A10, 9X, "Too big to print.")~", values);
    return;
  }
  // The odds ratio and its upper limit follow the column before with no
  // space between: from 1E4 they keep a blank with fewer decimals.
  if (std::isnan(row.lower)) {
    values.emplace_back("         .");
  } else if (std::isinf(row.lower)) {
    values.emplace_back("         0");
  } else {
    values.emplace_back(fitted_fixed(std::exp(row.lower), 10, 4, 2, false));
  }
  values.emplace_back(fitted_fixed(std::exp(row.estimate), 10, 4, 2, true));
  values.emplace_back(std::isnan(row.upper) ? std::string("         .")
                                            : fitted_fixed(std::exp(row.upper), 10, 4, 2, true));
  write_records(output, "1X, 12A1, 3A10, 2X, 3A10", values);
}

}  // namespace

void write_firth_report(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels,
                        double level, const FirthResult& result,
                        const std::vector<std::string_view>& separated) {
  const int nt = model.term_count;
  write_records(output,
                R"~(/, " Firth's penalized conditional likelihood, l*(b) = l(b) + )~"
                R"~(1/2 log det I(b)", /, /,)~"
                R"~( "  Penalized log likelihood at estimate = ", F12.4, /,)~"
                R"~( "         Penalized log likelihood at 0 = ", F12.4, /,)~"
                R"~( "  Penalized likelihood ratio statistic = ", F12.4, I8, " df  (P =", )~"
                R"~(F6.4, ")")~",
                {result.penalized_at_estimate, result.penalized_at_zero, result.global_lr,
                 result.df, chi_square_tail(result.global_lr, result.df)});
  FieldValues response;
  append_chars(response, label_text(labels, model.response));
  write_records(output, R"~(/, 25X, "Dependent Variable = ", 12A1)~", response);
  write_records(output, R"~(/, 14X, "  Coefficient    Standard  Penalized LR    ""P value""", /,)~"
                        R"~( 14X, "                   Error        (1 df)", /)~");
  for (int t = 0; t < nt; ++t) {
    FieldValues values = write_factor_lines(output, R"~(1X, 12A1, "*")~", model, labels, t);
    const FirthRow& row = result.rows[t];
    if (!row.estimated) {
      write_records(output, R"~(1X, 12A1, 11X, ".", 12X, ".", 14X, ".", 10X, ".")~", values);
      continue;
    }
    // As in ESTIMATE's table: no figure runs into the one before it.
    values.emplace_back(fitted_fixed(row.estimate, 11, 4, 2, false));
    values.emplace_back(fitted_fixed(row.se, 13, 4, 0, true));
    if (row.lr_found) {
      values.emplace_back(fitted_fixed(row.lr, 15, 4, 0, true));
      values.emplace_back(chi_square_tail(row.lr, 1));
      write_records(output, "1X, 12A1, 1X, A11, A13, A15, F11.4", values);
    } else {
      write_records(output, R"~(1X, 12A1, 1X, A11, A13, 14X, ".", 10X, ".")~", values);
    }
  }

  write_records(output,
                R"~(/, 23X, F5.1, "-% Profile penalized likelihood limits", /, 24X,)~"
                R"~( "Coefficient", 21X, "Odds ratio", /, 17X, "lower", 15X, "upper", 7X,)~"
                R"~( "lower", 15X, "upper", /, 17X, "limit", 15X, "limit", 7X, "limit", 15X,)~"
                R"~( "limit", /)~",
                {level});
  for (int t = 0; t < nt; ++t) {
    FieldValues values = write_factor_lines(output, R"~(1X, 12A1, "*")~", model, labels, t);
    const FirthRow& row = result.rows[t];
    if (!row.estimated) {
      write_records(output, R"~(1X, 12A1, 7X, ".", 9X, ".", 9X, ".", 11X, ".", 9X, ".", 9X, ".")~",
                    values);
      continue;
    }
    write_limits_line(output, std::move(values), row);
  }

  // The separated terms, as many to a line as fit in 78 columns.
  std::string line;
  bool first_line = true;
  const auto flush = [&]() {
    if (first_line) {
      write_records(output, R"~(/, 1X, A)~", {line});
    } else {
      write_records(output, "1X, A", {line});
    }
    first_line = false;
    line.clear();
  };
  for (int t = 0; t < nt; ++t) {
    if (separated[t].empty()) continue;
    std::string item = term_name(model, labels, t);
    item.append(" (").append(separated[t]).append(")");
    if (line.empty()) {
      line = first_line ? "Infinite without the penalty: " + item : "   " + item;
    } else if (line.size() + 2 + item.size() > 78) {
      flush();
      line = "   " + item;
    } else {
      line += ", " + item;
    }
  }
  if (!line.empty()) flush();
}
