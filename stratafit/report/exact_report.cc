#include "stratafit/report/exact_report.h"

#include <cmath>
#include <string>

#include "stratafit/report/terms.h"

namespace {

// A coefficient limit in ten columns: four decimals, or -INF / INF.
std::string limit_text(double b) {
  if (std::isinf(b)) return b < 0 ? "      -INF" : "       INF";
  return edit_fixed(b, 10, 4);
}

// An odds ratio or limit: e^b, with 0 and INF for the infinite limits,
// and >1E5 for what four decimals cannot show in ten columns (stars there
// would run into the next column). The three columns have no gap between
// them, so a value that would fill all ten (10000 and more) keeps a blank
// before it with fewer decimals.
std::string odds_text(double b) {
  if (std::isinf(b)) return b < 0 ? "         0" : "       INF";
  return fitted_fixed(std::exp(b), 10, 4, 2, true);
}

}  // namespace

void write_exact_report(Unit& output, const ModelSpec& model, std::span<const VariableLabel> labels,
                        double level, std::span<const ExactRow> rows) {
  write_records(output,
                R"~(/, " Exact conditional inference, each term given the others", /, /, )~"
                R"~(23X, F5.1, "-% exact limits", 12X, F5.1, "-% exact limits", )~"
                R"~(4X, "P value (coeff = 0)", /, )~"
                R"~(12X, "Coefficient", 6X, "lower", 5X, "upper", 2X, "Odds ratio", 5X, )~"
                R"~("lower", 5X, "upper", 3X, "score", 4X, "prob", 3X, "mid-P", /)~",
                {level, level});

  // Every factor of a product but the last on a line of its own, as in the
  // LR table; the numbers go on the line of the last factor.
  bool starred = false;
  for (int t = 0; t < model.term_count; ++t) {
    FieldValues values = write_factor_lines(output, R"~(1X, 12A1, "*")~", model, labels, t);
    const ExactRow& row = rows[t];
    if (!row.varies) {
      write_records(output,
                    R"~(1X, 12A1, 9X, ".", 10X, ".", 9X, ".", 11X, ".", 9X, ".", 9X, ".", )~"
                    R"~(7X, ".", 7X, ".", 7X, ".")~",
                    values);
      continue;
    }
    starred = starred || row.median_unbiased;
    values.emplace_back(edit_fixed(row.estimate, 10, 4));
    values.emplace_back(row.median_unbiased ? "*" : " ");
    values.emplace_back(limit_text(row.lower));
    values.emplace_back(limit_text(row.upper));
    values.emplace_back(odds_text(row.estimate));
    values.emplace_back(odds_text(row.lower));
    values.emplace_back(odds_text(row.upper));
    values.emplace_back(row.score_p);
    values.emplace_back(row.probability_p);
    values.emplace_back(row.mid_p);
    write_records(output, "1X, 12A1, A10, A1, 2A10, 2X, 3A10, 3F8.4", values);
  }
  if (starred) {
    write_records(output, R"~(/, " * Median unbiased estimate: the observed statistic is at )~"
                          R"~(an end of its range.")~");
  }
}
