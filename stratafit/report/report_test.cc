/*
 * Tests write_report end to end on an in-memory file unit. The written text is split into records
 * at CR LF and compared with expected lines. Those lines are joined from the shared table heading,
 * the limits heading for a given level, and each case's own rows. model() builds a ModelSpec from
 * predictor positions in labels(), product flags and a term count. The cases cover a product term
 * beside a term with no standard error, upper limits beyond 80, figures too wide or too small for
 * their fields, and a model with no terms.
 */
#include "stratafit/report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The records of one report written to a file unit in memory, without CR LF.
std::vector<std::string> report_lines(const BaseFit& fit, const ModelSpec& model,
                                      const std::vector<VariableLabel>& labels, double level) {
  Unit unit;
  open_memory_unit(unit, UnitKind::file);
  write_report(unit, fit, model, labels, level);
  const std::string text = unit.written;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass takes the text up to the next CR LF and moves `start` past those two characters.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // `start` reaches the end only if the text ends in CR LF, so no record is left partly written.
  EXPECT_EQ(start, text.size());
  return lines;
}

// Variables CASE, AGE, SMOKE, ALC(2), D, E at positions 0 to 5.
std::vector<VariableLabel> labels() {
  return {label_form("CASE", 4),   label_form("AGE", 3), label_form("SMOKE", 5),
          label_form("ALC(2)", 3), label_form("D", 1),   label_form("E", 1)};
}

// A true product flag joins a predictor to the next one into one term. term_count is passed
// separately and must agree: {true, false, false} with 2 terms gives AGE*SMOKE and ALC(2).
ModelSpec model(std::vector<int> predictors, std::vector<bool> product, int terms) {
  ModelSpec m;
  m.response = 0;
  m.predictor_count = static_cast<int>(predictors.size());
  for (std::size_t i = 0; i < predictors.size(); ++i) {
    m.predictors[i] = predictors[i];
    m.product[i] = product[i];
  }
  m.term_count = terms;
  return m;
}

// The empty lines come from the "/" edits that open the dependent-variable record and the
// coefficient heading, and from the "/" ending the heading.
const std::vector<std::string> kTableHeader = {
    "",
    "                         Dependent Variable =     CASE    ",
    "",
    "                Coefficient    Standard       Coef/SE    \"P value\"",
    "                                 Error",
    "",
};

// level is the text of the F5.1 field, for example " 95.0", which holds the leading blank.
std::vector<std::string> limits_header(const std::string& level) {
  return {
      "",
      "                                 " + level + "-% Confidence limits",
      "                        Coefficient                     Odds ratio",
      "                 lower               upper       lower               upper",
      "                 limit               limit       limit               limit",
      "",
  };
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(WriteReport, ProductTermAndTermWithoutStandardError) {
  // MODEL CASE = CONSTANT + AGE*SMOKE + ALC(2)
  BaseFit fit;
  fit.coefficients[0] = 0.5;
  fit.covariance[0][0] = 0.0625;  // SE 0.25, z = 2
  fit.coefficients[1] = -1.25;
  fit.covariance[1][1] = 0;  // no standard error: dot rows
  // An off-diagonal entry is set, yet the rows use only the diagonal, so it changes nothing.
  fit.covariance[1][0] = 0.3;
  fit.score_statistic = 3.2;
  fit.likelihood_ratio = 3.5;
  // Both statistics show 2 df, the term count, and each P is printed in F6.4 without its leading
  // zero.
  const auto lines = report_lines(fit, model({1, 2, 3}, {true, false, false}, 2), labels(), 95);
  const std::vector<std::string> want = joined({
      {
          "",
          // P values of chi-square with 2 df: e^-1.6 and e^-1.75
          "              Score statistic =       3.2000       2 df  (P = .2019)",
          "   Likelihood ratio statistic =       3.5000       2 df  (P = .1738)",
      },
      kTableHeader,
      {
          "      AGE    *",
          "    SMOKE           .5000        .2500         2.0000      .0455",
          "      ALC(2)      -1.2500          .              .          .",
      },
      limits_header(" 95.0"),
      {
          "      AGE    *",
          // 0.5 -+ 1.96 * 0.25 and the exponentials
          "    SMOKE         .0100     .5000     .9900      1.0101    1.6487    2.6912",
          "      ALC(2)        .         .         .           .         .         .",
      },
  });
  EXPECT_EQ(lines, want);
}

TEST(WriteReport, LimitsTooBigToPrintAndOddsRatioTooWide) {
  BaseFit fit;
  fit.coefficients[0] = 78;  // upper limit 80.58 at 99 %: no odds ratios
  fit.covariance[0][0] = 1;
  // e^11.5758 is about 106,000. It is too wide for ten columns, so the upper odds ratio prints as
  // >1E5.
  fit.coefficients[1] = 9;  // upper limit 11.58: e^11.58 is too wide for F10.4
  fit.covariance[1][1] = 1;
  fit.score_statistic = 400;
  // A statistic of 0 gives P = 1, and 1.0000 fills all six columns of F6.4 with no blank after
  // "=".
  fit.likelihood_ratio = 0;
  const auto lines = report_lines(fit, model({4, 5}, {false, false}, 2), labels(), 99);
  const std::vector<std::string> want = joined({
      {
          "",
          "              Score statistic =     400.0000       2 df  (P = .0000)",
          "   Likelihood ratio statistic =        .0000       2 df  (P =1.0000)",
      },
      kTableHeader,
      {
          "        D         78.0000       1.0000        78.0000      .0000",
          "        E          9.0000       1.0000         9.0000      .0000",
      },
      limits_header(" 99.0"),
      {
          "        D       75.4242   78.0000   80.5758         Too big to print.",
          "        E        6.4242    9.0000   11.5758    616.5693 8103.0839      >1E5",
      },
  });
  EXPECT_EQ(lines, want);
}

TEST(WriteReport, FiguresTooWideOrTooSmallForTheirColumns) {
  BaseFit fit;
  // The limits are 10 -+ 1.96 * 0.1, that is 9.804 and 10.196.
  fit.coefficients[0] = 10;  // odds ratios from 1E4, the lower one after two blanks
  fit.covariance[0][0] = 0.01;
  fit.coefficients[1] = 37.5507;  // a standard error beyond 1E7 beside the coefficient
  // z = 37.5507 / 78007737.363 is about 4.8E-7, which prints as .0000 with P 1.0000. The limits of
  // about -+1.5E8 also put the upper limit past 80.
  fit.covariance[1][1] = 78007737.363 * 78007737.363;
  fit.coefficients[2] = 1.1e-8;  // a term in units of 1E8: coefficient and SE too small
  // The SE of 4.7E-9 is below .00005 and the coefficient is not 0, so the rescaling note follows
  // the table. z = 1.1E-8 / 4.7E-9 = 2.3404.
  fit.covariance[2][2] = 4.7e-9 * 4.7e-9;
  fit.score_statistic = 9;
  fit.likelihood_ratio = 9;
  const auto lines = report_lines(fit, model({4, 5, 1}, {false, false, false}, 3), labels(), 95);
  const std::vector<std::string> want = joined({
      {
          "",
          "              Score statistic =       9.0000       3 df  (P = .0293)",
          "   Likelihood ratio statistic =       9.0000       3 df  (P = .0293)",
      },
      kTableHeader,
      {
          "        D         10.0000        .1000       100.0000      .0000",
          "        E         37.5507 78007737.363          .0000     1.0000",
          "      AGE           .0000        .0000         2.3404      .0193",
          "  AGE: coefficient and standard error too small for four decimals;",
          "    divide the variable by a power of ten to show them.",
      },
      limits_header(" 95.0"),
      {
          // e^9.8040, e^10 and e^10.1960: the first keeps its four decimals
          "        D        9.8040   10.0000   10.1960  18106.0896 22026.466 26795.692",
          // -1.5E8 and 1.5E8: past what ten columns show
          "        E         <-1E6   37.5507      >1E5         Too big to print.",
          "      AGE         .0000     .0000     .0000      1.0000    1.0000    1.0000",
      },
  });
  EXPECT_EQ(lines, want);
}

TEST(WriteReport, ConstantAloneHasNoTestsAndNoRows) {
  BaseFit fit;
  // With no terms, neither statistic line is written and both tables have only their headings. 50
  // is the lowest level LEVEL keeps.
  const auto lines = report_lines(fit, model({}, {}, 0), labels(), 50);
  EXPECT_EQ(lines, joined({kTableHeader, limits_header(" 50.0")}));
}

}  // namespace
