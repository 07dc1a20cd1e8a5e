#include "stratafit/report/exact_report.h"

#include <cmath>
#include <string>

namespace {

std::string_view label_text(const VariableLabel* labels, int variable) {
  return std::string_view(labels[variable - 1].data(), labels[variable - 1].size());
}

// A coefficient limit in ten columns: four decimals, or -INF / INF.
std::string limit_text(double b) {
  if (std::isinf(b)) return b < 0 ? "      -INF" : "       INF";
  return edit_fixed(b, 10, 4);
}

// An odds-ratio limit: e^b, with 0 and INF for the infinite limits.
std::string odds_text(double b) {
  if (std::isinf(b)) return b < 0 ? "         0" : "       INF";
  return edit_fixed(std::exp(b), 10, 4);
}

}  // namespace

std::string term_name(const ModelSpec& model, const VariableLabel* labels, int term) {
  // Terms are counted from 1; the predictors of a term run to the first
  // one that is not joined to the next by "*".
  const int np = model.predictor_count;
  int p = 0;
  for (int t = 1; t <= term && p < np; ++t) {
    const int first = p;
    while (p + 1 < np && model.product[p]) ++p;
    const int last = p++;
    if (t < term) continue;
    std::string name;
    for (int q = first; q <= last; ++q) {
      if (q > first) name += '*';
      for (char c : label_text(labels, model.predictors[q]))
        if (c != ' ') name += c;
    }
    return name;
  }
  return {};
}

void write_exact_report(Unit& output, const ModelSpec& model, const VariableLabel* labels,
                        double level, const std::vector<ExactRow>& rows) {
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
  const int np = model.predictor_count;
  int p = -1;  // the last predictor of the term before
  FieldValues values;
  for (int t = 1; t <= model.term_count; ++t) {
    ++p;
    while (p + 1 < np && model.product[p]) {
      values.clear();
      append_chars(values, label_text(labels, model.predictors[p]));
      write_records(output, R"~(1X, 12A1, "*")~", values);
      ++p;
    }
    values.clear();
    append_chars(values, label_text(labels, model.predictors[p]));
    const ExactRow& row = rows[t - 1];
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
    values.emplace_back(edit_fixed(std::exp(row.estimate), 10, 4));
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
