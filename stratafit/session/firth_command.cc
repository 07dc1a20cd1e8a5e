#include "stratafit/session/firth_command.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stratafit/estimation/core/fit_data.h"
#include "stratafit/estimation/firth/firth.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/estimation/separation/separation.h"
#include "stratafit/report/firth_report.h"
#include "stratafit/report/probability.h"
#include "stratafit/session/design_command.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/results_log.h"

void firth_command(Session& session, const CommandWords&) {
  const FittedData* fitted = fitted_data(session);
  if (fitted == nullptr) {
    report_and_end_command_file(session, session.data_read ? kExactChanged : kFirthNoData);
    return;
  }
  if (refuse_design(session, *fitted, false)) return;
  const ModelSpec& model = fitted->model;
  const int nt = model.term_count;
  const bool controls_first = fitted->controls_first;
  FitData fit_data;
  if (!arrange_groups(fitted->strata, controls_first, fit_data)) {
    report_no_memory(session, static_cast<std::uint64_t>(fitted->strata.strata) * 2 * sizeof(int));
    return;
  }
  // Under LIMITS OFF strata of any size are summed, the larger ones by
  // the recursion over their subjects.
  const Limits& limits = fitted->strata.limits;

  // Terms the fit holds by a zero pivot are left out first: with them
  // log det I would be -infinity. The coefficients are where ESTIMATE's
  // fit stopped, converged or not: as for ESTIMATE's own check, they
  // prove most pairs overlapping before the linear program sees the rest
  // (on 20,000 overlapping pairs after a failed fit, that program alone
  // took seconds), and the decision stays exact either way.
  const std::span<const double> estimates =
      std::span<const double>(fitted->coefficients).first(static_cast<std::size_t>(nt));
  const Separation separation = find_separation(fit_data.view, nt, controls_first, estimates);
  if (separation.status == SeparationStatus::no_memory) {
    report_no_memory(session, separation.bytes_needed);
    return;
  }
  const FirthPrepared prepared = prepare_firth(fit_data.view, nt, controls_first,
                                               separation.left_out, limits.firth_stratum_subjects);
  switch (prepared.status) {
    case FirthStatus::ok:
      break;
    case FirthStatus::too_large:
      report_and_end_command_file(session, kStratumTooLarge);
      return;
    case FirthStatus::too_many_sets:
      report_and_end_command_file(session, kFirthTooManySets);
      return;
    case FirthStatus::no_convergence:
      break;
  }

  // The limits lie where l* is half the 1-df chi-square below its top.
  const double z = normal_quantile((1 - session.confidence_level / 100) / 2).value_or(0.0);
  std::vector<double> direction;
  if (separation.separated)
    direction.assign(separation.direction.begin(), separation.direction.begin() + nt);
  // A converged ordinary fit without separation is a start as well.
  std::vector<double> ordinary;
  if (fitted->base_fit && !separation.separated) {
    ordinary.assign(fitted->base_fit->coefficients.begin(),
                    fitted->base_fit->coefficients.begin() + nt);
  }
  const FirthResult result = fit_firth(prepared.data, z * z, direction, ordinary);
  if (result.status != FirthStatus::ok) {
    report_and_end_command_file(session, kFirthDidNotConverge);
    return;
  }
  std::vector<std::string_view> separated(nt);
  for (int k = 0; k < nt; ++k) {
    switch (separation.sign[k]) {
      case SeparationSign::none:
        break;
      case SeparationSign::grows:
        separated[k] = "+";
        break;
      case SeparationSign::falls:
        separated[k] = "-";
        break;
      case SeparationSign::either:
        separated[k] = "+/-";
        break;
    }
  }
  write_firth_report(output_unit(session), model, active_labels(session.active),
                     session.confidence_level, result, separated);
  std::vector<ResultRow> saved;
  for (int t = 0; t < nt; ++t) {
    const FirthRow& row = result.rows[t];
    ResultRow& out = saved.emplace_back();
    out.analysis = "FIRTH";
    out.term = term_name(model, active_labels(session.active), t);
    out.level = session.confidence_level;
    if (!row.estimated) continue;
    out.estimate = row.estimate;
    out.se = row.se;
    out.lower = row.lower;
    out.upper = row.upper;
    out.odds_ratio = std::exp(row.estimate);
    out.or_lower = std::exp(row.lower);
    out.or_upper = std::exp(row.upper);
    if (!row.lr_found) continue;
    out.df = 1;
    out.statistic = row.lr;
    out.penalized_lr = row.lr;
    out.p = chi_square_tail(row.lr, 1);
  }
  record_rows(session, std::move(saved));
}
