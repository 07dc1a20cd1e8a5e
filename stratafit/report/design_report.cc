/*
 * Writes the extra parts of ESTIMATE's report under a design: weighted case and control totals, a
 * summary of records, events, days and strata under COUNTS, and quasi-likelihood or cluster-robust
 * tables. The last two build a BaseFit with its covariance replaced and pass it to the shared
 * coefficient and limit writers.
 */
#include "stratafit/report/design_report.h"

#include <cmath>
#include <cstdint>

#include "stratafit/report/probability.h"
#include "stratafit/report/report.h"

namespace {

// A whole count kept in a double, as I editing takes it.
long long whole(double v) { return std::llround(v); }

// fit with its covariance replaced: the tables print from it.
BaseFit with_covariance(const BaseFit& fit,
                        const std::array<std::array<double, kMaxTerms>, kMaxTerms>& covariance) {
  // A full copy, so the caller's fit keeps its model-based covariance.
  BaseFit copy = fit;
  copy.covariance = covariance;
  return copy;
}

}  // namespace

void write_weighted_counts(Unit& output, const StrataData& data) {
  // Each stratum adds its weight times its counts; e.g. weights 0.5 and 2 with 4 and 1 cases give
  // 0.5*4 + 2*1 = 4 weighted cases.
  double cases = 0;
  double controls = 0;
  for (int i = 0; i < data.strata; ++i) {
    const double w = data.weight[static_cast<std::size_t>(i)];
    cases += w * data.case_count[static_cast<std::size_t>(i)];
    controls += w * data.control_count[static_cast<std::size_t>(i)];
  }
  // The totals are rounded to the nearest whole number for the I9 fields, so fractional weighted
  // sums lose their fractions here.
  write_records(output,
                R"~(/, " Weights are in use: weighted, there were", I9, " cases and", I9,)~"
                R"~( " controls", /, " in", I9, " strata (the sum of the weights).")~",
                {whole(cases), whole(controls), whole(weight_sum(data))});
}

void write_counts_summary(Unit& output, const StrataData& data) {
  int with_events = 0;
  // Under COUNTS each stratum's control_count is its number of days, and the days' events lie one
  // after another; offset marks where the stratum's run starts, e.g. runs of 3 and 2 days read
  // events 0-2 and then 3-4.
  int offset = 0;
  for (int s = 0; s < data.strata; ++s) {
    const int days = data.control_count[static_cast<std::size_t>(s)];
    double events = 0;
    for (int t = offset; t < offset + days; ++t) events += data.events[static_cast<std::size_t>(t)];
    if (events > 0) ++with_events;
    offset += days;
  }
  // The complete records are printed again as the days, and a stratum counts as with events when
  // its days' events sum above 0.
  write_records(output,
                R"~(/, 1X, I10, " records were read.", /, 1X, I10,)~"
                R"~( " were missing one or more study variables.", /, 1X, I10,)~"
                R"~( " were complete.", /, /,)~"
                R"~( " The response counts events:", I14, " events", /,)~"
                R"~( "                        on", I14, " days", /,)~"
                R"~( "                        in", I14, " strata,", I11, " with events.")~",
                {data.records_read, data.records_read - data.subjects, data.subjects,
                 whole(data.total_events), data.subjects, data.strata, with_events});
  if (!data.weight.empty()) {
    write_records(output, R"~(" Weights are in use: the strata's weights sum to", I14, ".")~",
                  {whole(weight_sum(data))});
  }
}

void write_dispersion(Unit& output, const Dispersion& dispersion, const BaseFit& fit,
                      const ModelSpec& model, std::span<const VariableLabel> labels, double level) {
  // No dispersion: only the note is written, with no quasi-likelihood tables.
  if (!dispersion.defined) {
    write_records(output,
                  R"~(/, " The dispersion is not estimated: the days with events number no more",)~"
                  R"~( /, " than their strata and the model's terms.")~");
    return;
  }
  write_records(output,
                R"~(/, " Dispersion (Pearson chi-square / df) =", F12.4, /,)~"
                R"~( "             Pearson chi-square =", F15.4, I10, " df", /, /,)~"
                R"~( " Quasi-likelihood standard errors: the model-based ones times the", /,)~"
                R"~( " square root of the dispersion.")~",
                {dispersion.phi, dispersion.pearson, whole(dispersion.df)});
  // Only the lower triangle of the first term_count terms is scaled; e.g. phi = 4 multiplies each
  // variance by 4, so each standard error doubles.
  BaseFit quasi = fit;
  for (int i = 0; i < model.term_count; ++i) {
    for (int j = 0; j <= i; ++j) quasi.covariance[i][j] = fit.covariance[i][j] * dispersion.phi;
  }
  write_coefficient_table(output, quasi, model, labels);
  write_confidence_limits(output, quasi, model, labels, level);
}

void write_robust(Unit& output, const RobustVariance& robust, const BaseFit& fit, int df,
                  const ModelSpec& model, std::span<const VariableLabel> labels, double level,
                  std::string_view cluster_name) {
  write_records(output,
                R"~(/, " Robust standard errors, clustered by ", A, ":", I8, " clusters.", /,)~"
                R"~( " The sandwich variance, without a small-sample factor.")~",
                {cluster_name, robust.clusters});
  const BaseFit robust_fit = with_covariance(fit, robust.covariance);
  write_coefficient_table(output, robust_fit, model, labels);
  write_confidence_limits(output, robust_fit, model, labels, level);
  // The Wald line needs at least one term; when it is undefined a dot stands in its value field.
  if (model.term_count >= 1) {
    if (robust.wald_defined) {
      write_records(
          output, R"~(/, "          Robust Wald statistic = ", F12.4, I8, " df  (P =", F6.4, ")")~",
          {robust.wald, df, chi_square_tail(robust.wald, df)});
    } else {
      write_records(output, R"~(/, "          Robust Wald statistic = ", 11X, ".")~");
    }
  }
  write_records(output, R"~(/, " LR, TEST, EXACT and FIRTH assume independent sets;", /,)~"
                        R"~( " the robust Wald tests above do not.")~");
}
