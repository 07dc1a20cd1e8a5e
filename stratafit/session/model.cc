#include "stratafit/session/model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/label.h"
#include "common/unit.h"
#include "stratafit/session/messages.h"

namespace {

void write_unknown_name(Unit& console, const VariableLabel& word) {
  write_records(console, kUnknownName, {std::string_view(word.data(), word.size())});
}

}  // namespace

LookupResult lookup_names(const CommandWords& words, int word_count,
                          std::span<const VariableLabel> labels, LookupMode mode, Unit& console) {
  LookupResult result;
  if (mode == LookupMode::model) {
    static const VariableLabel kConstant = {'C', 'O', 'N', 'S', 'T', 'A',
                                            'N', 'T', ' ', ' ', ' ', ' '};
    if (word_count < 3 || !same_label(words.words[3], kConstant)) {
      result.status = LookupStatus::constant_missing;
      return result;
    }
    result.predictor_count = word_count - 3;
  }

  const std::optional<int> first = find_variable(labels, words.words[2]);
  if (!first) {
    write_unknown_name(console, words.words[2]);
    result.status = LookupStatus::first_name_unknown;
    return result;
  }
  result.first = *first;
  if (mode == LookupMode::stratum) return result;

  // The predictors in order; the first unknown one is named, later ones are
  // not searched.
  for (int j = 4; j <= word_count; ++j) {
    const std::optional<int> position = find_variable(labels, words.words[j]);
    if (!position) {
      write_unknown_name(console, words.words[j]);
      result.status = LookupStatus::predictor_unknown;
      return result;
    }
    result.predictors[j - 4] = *position;
  }
  return result;
}

std::optional<std::vector<int>> lookup_variables(const CommandWords& words,
                                                 std::span<const VariableLabel> labels,
                                                 Unit& console) {
  std::vector<int> variables;
  for (int j = 2; j <= words.word_count; ++j) {
    VariableLabel word = words.words[j];
    if (j == 3) {
      // Kept left-aligned as typed: the same check as the reader's.
      const std::string_view typed(word.data(), word.size());
      const std::size_t end = typed.find(' ');
      const std::string_view text = typed.substr(0, end);
      const LabelFault fault = label_fault(text, LabelRule::stratafit);
      if (fault != LabelFault::none) {
        write_illegal_label(console, j - 1, typed, fault);
        return std::nullopt;
      }
      word = *make_label(text, LabelRule::stratafit).label;
    }
    const std::optional<int> position = find_variable(labels, word);
    if (!position) {
      write_unknown_name(console, word);
      return std::nullopt;
    }
    variables.push_back(*position);
  }
  return variables;
}

void model_command(Session& session, const CommandWords& words) {
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  const LookupResult found = lookup_names(words, words.word_count, active_labels(session.active),
                                          LookupMode::model, session.console);
  // From here on the old model is gone, whatever becomes of this one; a base
  // fit of the old model no longer matches it.
  session.model.reset();
  discard_fitted_data(session);

  // Operator k stands before predictor k: the first joins CONSTANT to the
  // first predictor and must be "+"; a model of the constant alone has none.
  const int np = found.predictor_count;
  const int nops = words.operator_count;
  const bool well_formed = found.status == LookupStatus::ok &&
                           ((nops == 0 && np == 0) || (nops == np && words.operators[0] == '+'));
  if (!well_formed) {
    switch (found.status) {
      case LookupStatus::ok:
        report_and_end_command_file(session, kErrorInCommandLine);
        break;
      case LookupStatus::constant_missing:
        report_and_end_command_file(session, kConstantNotFirst);
        break;
      case LookupStatus::first_name_unknown:
      case LookupStatus::predictor_unknown:
        break;  // the lookup has named the variable; a command file goes on
    }
    return;
  }

  // Each "*" joins a predictor to the next one into one term; the operator
  // after predictor i is operators[i + 1].
  ModelSpec model;
  model.response = found.first;
  model.predictor_count = np;
  int terms = np;
  for (int i = 0; i < np; ++i) {
    model.predictors[i] = found.predictors[i];
    model.product[i] = i + 1 < np && words.operators[i + 1] == '*';
    if (model.product[i]) --terms;
  }
  const int max_terms = session.limits.terms;
  if (terms > max_terms) {
    report_and_end_command_file(session, kTooManyTerms, {max_terms});
    return;
  }
  model.term_count = terms;
  for (int i = 0; i < np; ++i) model.group[i] = -1;
  const std::optional<ModelSpec> expanded =
      with_factors(model, session.factors, session.limits.terms, session.limits.predictors);
  if (!expanded) {
    report_and_end_command_file(session, kTooManyTerms, {max_terms});
    return;
  }
  session.model = *expanded;
}

namespace {

// Whether the current model reads the variable at `position` other than
// as FACTOR now makes it: a factor's indicators where it is no factor now,
// or the variable itself where it has become one.
bool model_reads_otherwise(const Session& session, int position, bool factor_now) {
  if (!session.model) return false;
  const ModelSpec& model = *session.model;
  for (int i = 0; i < model.predictor_count; ++i) {
    if (model.predictors[i] == position && model.level[i].has_value() != factor_now) return true;
  }
  return false;
}

}  // namespace

void factor_command(Session& session, const CommandWords& words) {
  if (words.word_count <= 1) {
    bool stale = false;
    for (const FactorVariable& factor : session.factors)
      stale = stale || model_reads_otherwise(session, factor.position, false);
    session.factors.clear();
    write_records(session.console, kFactorsCleared);
    if (stale) write_records(session.console, kFactorAtNextModel);
    return;
  }
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  const std::span<const VariableLabel> labels = active_labels(session.active);
  const std::optional<std::vector<int>> variables =
      lookup_variables(words, labels, session.console);
  if (!variables) {
    end_command_file_on_error(session);
    return;
  }
  // Every name is checked before any becomes a factor.
  std::vector<FactorVariable> added;
  for (const int position : *variables) {
    std::string name;
    for (const char c : label_text(labels, position)) {
      if (c != ' ') name += c;
    }
    FactorLevels found = factor_levels(session.active, position);
    switch (found.status) {
      case LevelsStatus::ok:
        break;
      case LevelsStatus::too_many:
        report_and_end_command_file(session, kFactorTooManyLevels, {name});
        return;
      case LevelsStatus::not_whole:
        report_and_end_command_file(session, kFactorNotWhole, {name, found.offending});
        return;
      case LevelsStatus::unreadable:
        report_and_end_command_file(session, kFactorUnreadable);
        return;
    }
    if (found.levels.size() < 2) {
      report_and_end_command_file(session, kFactorOneLevel, {name});
      return;
    }
    for (const double level : found.levels) {
      if (!indicator_label(labels[static_cast<std::size_t>(position)], level)) {
        report_and_end_command_file(session, kFactorLabelTooLong, {name});
        return;
      }
    }
    added.push_back({position, std::move(found.levels)});
  }
  for (FactorVariable& factor : added) {
    std::string name;
    for (const char c : label_text(labels, factor.position)) {
      if (c != ' ') name += c;
    }
    write_records(session.console, kFactorLevels,
                  {name, static_cast<int>(factor.levels.size()),
                   std::to_string(std::llround(factor.levels.front()))});
    std::erase_if(session.factors,
                  [&](const FactorVariable& f) { return f.position == factor.position; });
    session.factors.push_back(std::move(factor));
  }
  // A MODEL already typed keeps the terms it was given, so the tests that
  // follow would read the variable as before without a word.
  bool stale = false;
  for (const FactorVariable& factor : session.factors)
    stale = stale || model_reads_otherwise(session, factor.position, true);
  if (stale) write_records(session.console, kFactorAtNextModel);
}

void stratum_command(Session& session, const CommandWords& words) {
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  // Whatever follows, the old stratum variable is gone.
  session.stratum.reset();
  if (words.word_count <= 1) return;
  // Only the first name after STRATUM counts.
  const LookupResult found =
      lookup_names(words, 2, active_labels(session.active), LookupMode::stratum, session.console);
  if (found.status == LookupStatus::ok) session.stratum = found.first;
}
