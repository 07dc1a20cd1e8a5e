/*
 * Puts each stratum's two group counts in the order the fit reads them, with a view that points
 * into both the FitData and the data set. It also turns a fit's result into a base fit with
 * cases-first signs and an unpacked covariance.
 */
#include "stratafit/estimation/base_fit.h"

#include <algorithm>

void arrange_groups(const StrataData& data, bool controls_first, FitData& fit) {
  // Strata beyond kMaxStrata are left out.
  const int strata = std::min(data.strata, kMaxStrata);
  for (int i = 0; i < strata; ++i) {
    const int cases = data.case_count[i];
    const int controls = data.control_count[i];
    fit.first[i] = controls_first ? controls : cases;
    fit.second[i] = controls_first ? cases : controls;
  }
  fit.view.strata = strata;
  fit.view.first = std::span<const int>(fit.first).first(static_cast<std::size_t>(strata));
  fit.view.second = std::span<const int>(fit.second).first(static_cast<std::size_t>(strata));
  fit.view.subjects = data.subjects;
  fit.view.x =
      std::span<const double>(data.values).subspan(static_cast<std::size_t>(data.row_base));
}

BaseFit base_fit_of(const FitResult& result, int term_count, bool controls_first) {
  BaseFit base;
  const int nt = std::clamp(term_count, 0, kMaxTerms);
  // A controls-first fit's coefficients carry the opposite sign, so they are negated here.
  const double sign = controls_first ? -1.0 : 1.0;
  for (int i = 0; i < nt; ++i) {
    base.coefficients[i] = sign * result.coefficients[i];
    // Row i of the packed triangle starts at i(i+1)/2, so i = 1, j = 1 reads index 2.
    for (int j = 0; j <= i; ++j) base.covariance[i][j] = result.covariance[i * (i + 1) / 2 + j];
  }
  base.score_statistic = result.score_statistic;
  base.likelihood_ratio = result.likelihood_ratio;
  return base;
}
