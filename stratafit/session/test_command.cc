#include "stratafit/session/test_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stratafit/estimation/core/fit_data.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/estimation/fit/refit.h"
#include "stratafit/report/probability.h"
#include "stratafit/report/refit_table.h"
#include "stratafit/report/report.h"
#include "stratafit/session/active_file.h"
#include "stratafit/session/design_command.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/model.h"
#include "stratafit/session/results_log.h"

namespace {

// The terms of the fit that each MODEL term, as written, stands for: one,
// or a factor's indicators.
std::vector<std::vector<int>> written_terms(const ModelSpec& model) {
  std::vector<std::vector<int>> groups;
  for (int t = 0; t < model.term_count; ++t) {
    if (t == 0 || term_group(model, t) != term_group(model, t - 1)) groups.emplace_back();
    groups.back().push_back(t);
  }
  return groups;
}

// The variables of a written term, sorted: A*B and B*A read alike.
std::vector<int> term_variables(const ModelSpec& model, const std::vector<int>& group) {
  const Term term = model_term(model, group.front());
  std::vector<int> variables(model.predictors.begin() + term.first,
                             model.predictors.begin() + term.last + 1);
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
  return variables;
}

// The written term of `group` whose variables take in all of this group's
// and more (GALL*EST for GALL): a product the term is marginal to. None
// when no term does.
std::optional<std::vector<int>> containing_term(const ModelSpec& model,
                                                const std::vector<int>& group) {
  const std::vector<int> own = term_variables(model, group);
  for (const std::vector<int>& other : written_terms(model)) {
    const std::vector<int> wider = term_variables(model, other);
    if (wider.size() > own.size() &&
        std::includes(wider.begin(), wider.end(), own.begin(), own.end()))
      return other;
  }
  return std::nullopt;
}

// The terms of the MODEL term whose variables are `run`, in the order
// written; none when no term is.
std::optional<std::vector<int>> find_term(const ModelSpec& model, const std::vector<int>& run) {
  for (const std::vector<int>& group : written_terms(model)) {
    const Term term = model_term(model, group.front());
    if (term.last - term.first + 1 != static_cast<int>(run.size())) continue;
    bool same = true;
    for (int q = term.first; q <= term.last && same; ++q) {
      same = model.predictors[q] == run[q - term.first];
    }
    if (same) return group;
  }
  return std::nullopt;
}

// The terms named after TEST, split at "+" and joined at "*"; none after a
// message on the console.
std::optional<std::vector<int>> named_terms(Session& session, const ModelSpec& model,
                                            const CommandWords& words) {
  const std::span<const VariableLabel> labels = active_labels(session.active);
  const std::optional<std::vector<int>> variables =
      lookup_variables(words, labels, session.console);
  if (!variables) {
    end_command_file_on_error(session);
    return std::nullopt;
  }
  // One operator between each two names.
  if (words.operator_count != static_cast<int>(variables->size()) - 1) {
    report_and_end_command_file(session, kErrorInCommandLine);
    return std::nullopt;
  }
  std::vector<int> terms;
  std::vector<int> run;
  for (std::size_t i = 0; i < variables->size(); ++i) {
    run.push_back((*variables)[i]);
    if (i + 1 < variables->size() && words.operators[i] == '*') continue;
    const std::optional<std::vector<int>> term = find_term(model, run);
    if (!term) {
      std::string name;
      for (const int v : run) {
        if (!name.empty()) name += '*';
        for (const char c : label_text(labels, v)) {
          if (c != ' ') name += c;
        }
      }
      report_and_end_command_file(session, kNotATerm, {name});
      return std::nullopt;
    }
    for (const int t : *term) {
      if (std::find(terms.begin(), terms.end(), t) == terms.end()) terms.push_back(t);
    }
    run.clear();
  }
  return terms;
}

// A written term's name as MODEL has it: its variables joined by "*".
std::string written_name(const ModelSpec& model, std::span<const VariableLabel> labels,
                         const std::vector<int>& group) {
  const Term term = model_term(model, group.front());
  std::string name;
  for (int q = term.first; q <= term.last; ++q) {
    if (!name.empty()) name += '*';
    for (const char c : label_text(labels, model.predictors[q])) {
      if (c != ' ') name += c;
    }
  }
  return name;
}

}  // namespace

void test_command(Session& session, const CommandWords& words) {
  // As for LR: a fit of the current model, stratum and order.
  const FittedData* fitted = fitted_data(session);
  if (fitted == nullptr || !fitted->base_fit) {
    report_and_end_command_file(session, kNoBaseFit);
    return;
  }
  if (refuse_design(session, *fitted, true)) return;
  const ModelSpec& model = fitted->model;
  const int nt = model.term_count;
  std::vector<std::vector<int>> rows;
  if (words.word_count <= 1) {
    // As drop1 does: a term that a product in the model contains is left
    // in, since the product alone would then stand for it.
    for (std::vector<int>& group : written_terms(model)) {
      if (!containing_term(model, group)) rows.push_back(std::move(group));
    }
  } else {
    std::optional<std::vector<int>> terms = named_terms(session, model, words);
    if (!terms) return;
    rows.push_back(std::move(*terms));
  }

  FitData fit_data;
  if (!arrange_groups(fitted->strata, fitted->controls_first, fit_data)) {
    report_no_memory(session, static_cast<std::uint64_t>(fitted->strata.strata) * 2 * sizeof(int));
    return;
  }
  // The base fit holds the signs of cases first; the fit works in the
  // order the strata are stored.
  const BaseFit& base = *fitted->base_fit;
  const double sign = fitted->controls_first ? -1.0 : 1.0;
  std::array<double, kMaxTerms> estimates{};
  for (int t = 0; t < nt; ++t) estimates[t] = sign * base.coefficients[t];
  const int full_rank = model_df(base, nt);

  Unit& output = output_unit(session);
  write_refit_heading(output);
  const std::span<const VariableLabel> labels = active_labels(session.active);
  std::vector<ResultRow> saved;
  for (const std::vector<int>& row : rows) {
    std::array<bool, kMaxTerms> dropped{};
    for (const int t : row) dropped[t] = true;
    const RefitOutcome outcome = refit_without(
        fit_data.view, nt, std::span<const double>(estimates.data(), static_cast<std::size_t>(nt)),
        full_rank, dropped, session.tolerance);
    write_refit_row(output, model, labels, row, outcome);
    ResultRow& result = saved.emplace_back();
    result.analysis = "TEST";
    for (const int t : row) {
      if (!result.term.empty()) result.term += '+';
      result.term += fitted_term_name(session, *fitted, t);
    }
    if (outcome.status != FitStatus::converged) continue;
    result.df = outcome.df;
    if (outcome.df < 1) continue;
    result.statistic = outcome.statistic;
    result.p = chi_square_tail(outcome.statistic, outcome.df);
  }
  // A term named after TEST is tested as asked; the products that contain
  // it were left in the refit, and the reader is told so.
  if (words.word_count > 1) {
    for (const std::vector<int>& group : written_terms(model)) {
      if (std::find(rows.front().begin(), rows.front().end(), group.front()) == rows.front().end())
        continue;
      const std::optional<std::vector<int>> product = containing_term(model, group);
      if (!product) continue;
      if (std::find(rows.front().begin(), rows.front().end(), product->front()) !=
          rows.front().end())
        continue;
      write_records(output, kProductStays,
                    {written_name(model, labels, group), written_name(model, labels, *product)});
    }
  }
  record_rows(session, std::move(saved));
}
