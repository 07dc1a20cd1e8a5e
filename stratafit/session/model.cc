#include "stratafit/session/model.h"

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
  if (terms > kMaxTerms) {
    report_and_end_command_file(session, kTooManyTerms, {kMaxTerms});
    return;
  }
  model.term_count = terms;
  session.model = model;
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
