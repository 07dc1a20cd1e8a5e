#include "stratafit/session/driver.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "common/date_greeting.h"
#include "common/unit.h"
#include "stratafit/data/strata.h"
#include "stratafit/estimation/base_fit.h"
#include "stratafit/estimation/fit.h"
#include "stratafit/estimation/lr.h"
#include "stratafit/report/lr_table.h"
#include "stratafit/report/notes.h"
#include "stratafit/report/report.h"
#include "stratafit/report/strata_table.h"
#include "stratafit/report/terms.h"
#include "stratafit/report/trace.h"
#include "stratafit/session/exact_command.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/model.h"
#include "stratafit/session/redirect.h"
#include "stratafit/session/settings.h"

namespace {

// ---------------------------------------------------------------- banner

constexpr const char* kRule =
    "----------------------------------------------------------------------";

// Strata narrowing to a point. Logo line 1 holds the family word or eight
// "#" in logo columns 49 to 56 (record positions 54 to 61 after the 5X).
constexpr const char* kLogoFirstLeft = "##############################################  ";
constexpr const char* kLogoFirstRight = "  ######";
constexpr const char* kLogo[] = {
    "  ##########################################################",
    "     ####################################################",
    "         ############################################",
    "             ####################################",
    "                 ############################",
};

std::string literal(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// --------------------------------------------------------------- helpers

// Fit statuses that stop ESTIMATE or LR, worded for the user. False when
// the fit converged. Terms whose estimates grew without bound are named
// instead of any other cause.
bool report_fit_failure(Session& session, int status,
                        const std::array<bool, kMaxTerms>& unbounded) {
  if (status != kFitConverged && status != kFitTooLarge &&
      std::find(unbounded.begin(), unbounded.end(), true) != unbounded.end()) {
    // As report_and_end_command_file, with a line for each term's name.
    write_records(session.console, kUnboundedHeading);
    for (int k = 0; k < kMaxTerms; ++k) {
      if (unbounded[k])
        write_records(session.console, kUnboundedTerm,
                      {term_name(*session.model, session.active.header.labels.data(), k)});
    }
    write_records(session.console, kUnboundedAdvice);
    end_command_file_on_error(session);
    return true;
  }
  switch (status) {
    case kFitConverged:
      return false;
    case kFitIterationLimit:
      report_and_end_command_file(session, kDidNotConverge);
      return true;
    case kFitNotPositive:
      report_and_end_command_file(session, kNotPositiveDefinite);
      return true;
    case kFitTooLarge:
      report_and_end_command_file(session, kStratumTooLarge);
      return true;
    default:
      report_and_end_command_file(session, kOverflow);
      return true;
  }
}

bool positions_fit(const ModelSpec& model, int nv) {
  if (model.response_index > nv) return false;
  for (int i = 0; i < model.predictor_count; ++i) {
    if (model.predictors[i] > nv) return false;
  }
  return true;
}

// -------------------------------------------------------------- commands

void use_command(Session& session, const CommandWords& words) {
  const std::string argument = words.argument.substr(0, words.argument_length);
  switch (use_file(session.active, argument)) {
    case UseStatus::ok:
      break;
    case UseStatus::not_found:
      report_and_end_command_file(session, kNoSuchSysFile);
      return;
    case UseStatus::not_rectangular:
      report_and_end_command_file(session, kNotRectangular);
      return;
    case UseStatus::unreadable:
      report_and_end_command_file(session, kUnreadableSysFile);
      return;
    case UseStatus::too_many_variables:
      report_and_end_command_file(session, kTooManyVariables);
      return;
  }
  write_label_list(session.console, session.active.header);
  session.base_fit.reset();
  session.controls_first = false;
  // The model and the stratum variable are kept as positions; a position
  // beyond the new file's variables would name nothing.
  const int nv = session.active.header.nv;
  if (session.model && !positions_fit(*session.model, nv)) session.model.reset();
  if (session.stratum_index && *session.stratum_index > nv) session.stratum_index.reset();
}

void estimate_command(Session& session, const CommandWords&) {
  if (!session.model) {
    report_and_end_command_file(session, kNoModel);
    return;
  }
  if (!session.active.open) {
    report_and_end_command_file(session, kNoActiveFile);
    return;
  }
  if (!session.stratum_index) {
    report_and_end_command_file(session, kNoStratum);
    return;
  }
  session.base_fit.reset();
  session.strata_basis = StrataBasis{};

  StrataData& data = session.strata;
  const StrataOutcome built = build_strata(session.active, *session.model, *session.stratum_index,
                                           session.controls_first, data);
  switch (built.status) {
    case StrataStatus::ok:
      write_strata_summary(output_unit(session), data);
      break;
    case StrataStatus::degenerate:
      if (built.values_come_back) write_records(session.console, kDegenerate);
      report_and_end_command_file(session,
                                  built.values_come_back ? kDegenerateUnsorted : kDegenerate);
      return;
    case StrataStatus::three_values:
      report_and_end_command_file(session, kThreeValues,
                                  {data.case_code, data.control_code, built.third_value});
      return;
    case StrataStatus::too_large:
      // Not an error of the command file: it goes on.
      write_records(session.console, kTooLarge);
      return;
    case StrataStatus::out_of_sequence:
      report_and_end_command_file(session, kOutOfSequence);
      return;
    case StrataStatus::empty:
      report_and_end_command_file(session, kEmpty);
      return;
    case StrataStatus::degenerate_response:
      report_and_end_command_file(session, kDegenerateResponse);
      return;
    case StrataStatus::too_many_strata:
      report_and_end_command_file(session, kTooManyStrata);
      return;
    case StrataStatus::damaged:
      report_and_end_command_file(session, kDamagedSysFile, {data.records_read});
      return;
  }
  write_strata_notes(session.console, strata_notes(data, session.controls_first));

  session.strata_basis = current_strata_basis(session);

  const int nt = session.model->term_count;
  for (int r = 0; r < nt; ++r) session.coefficients[r] = 0.0;

  FitData fit_data;
  arrange_groups(data, session.controls_first, fit_data);
  TraceWriter trace(output_unit(session), session.switch_on);
  FitResult result;
  fit_model(fit_data.view, nt, session.coefficients.data(), session.tolerance, result,
            StepRule::full, &trace);
  if (result.status == kFitOverflow || result.status == kFitNotPositive) {
    // Nothing of the failed fit has been printed; the fit runs again from 0.
    write_records(session.console, kStepHalving);
    for (int r = 0; r < nt; ++r) session.coefficients[r] = 0.0;
    fit_model(fit_data.view, nt, session.coefficients.data(), session.tolerance, result,
              StepRule::halved, &trace);
  }
  if (report_fit_failure(session, result.status, result.unbounded)) return;

  const BaseFit& base = session.base_fit.emplace(base_fit_of(result, nt, session.controls_first));
  write_report(output_unit(session), base, *session.model, session.active.header.labels.data(),
               session.confidence_level);
}

void lr_command(Session& session, const CommandWords&) {
  // A model, order or data change since the fit leaves no base fit (and the
  // rows in memory would not match the model).
  if (!session.base_fit || !session.model || session.strata.terms != session.model->term_count) {
    report_and_end_command_file(session, kNoBaseFit);
    return;
  }
  if (session.model->term_count < 2) {
    report_and_end_command_file(session, kTooFewTermsForLr);
    return;
  }
  FitData fit_data;
  arrange_groups(session.strata, session.controls_first, fit_data);
  Unit& output = output_unit(session);
  write_lr_heading(output);
  LrTableWriter rows(output, *session.model, session.active.header.labels.data());
  const LrOutcome outcome = run_lr_tests(fit_data.view, session.model->term_count,
                                         session.tolerance, session.coefficients.data(), &rows);
  report_fit_failure(session, outcome.status, outcome.unbounded);
}

// Everything still open is closed; the pending console line is finished.
void quit_command(Session& session, const CommandWords&) {
  write_records(session.console, kClosingLine);
  if (session.output_file.target != UnitTarget::closed) close_unit(session.output_file);
  if (session.command_file) end_command_file(session);
  close_active_file(session.active);
  finish_terminal(session.console);
}

// The commands, each recognised by its first two letters. A command whose
// whole word must be typed is entered with CommandMatch::whole_word before
// any entry sharing its first two letters.
constexpr Command kCommands[] = {
    // EXACT is known only by its whole word: EX, EXIT and the like stay
    // unknown commands.
    {"EXACT", CommandMatch::whole_word, CommandClass::bare, exact_command},
    {"QUIT", CommandMatch::prefix, CommandClass::bare, quit_command, true},
    {"MODEL", CommandMatch::prefix, CommandClass::name_list, model_command},
    {"ESTIMATE", CommandMatch::prefix, CommandClass::bare, estimate_command},
    {"OUTPUT", CommandMatch::prefix, CommandClass::argument, output_command},
    {"HELP", CommandMatch::prefix, CommandClass::bare, help_command},
    {"USE", CommandMatch::prefix, CommandClass::argument, use_command},
    {"CONTROLS", CommandMatch::prefix, CommandClass::bare, controls_command},
    {"LR", CommandMatch::prefix, CommandClass::bare, lr_command},
    {"CASES", CommandMatch::prefix, CommandClass::bare, cases_command},
    {"NAMES", CommandMatch::prefix, CommandClass::bare, names_command},
    {"LEVEL", CommandMatch::prefix, CommandClass::argument, level_command},
    {"STRATUM", CommandMatch::prefix, CommandClass::name_list, stratum_command},
    {"SUBMIT", CommandMatch::prefix, CommandClass::argument, submit_command},
    {"FILENAME", CommandMatch::prefix, CommandClass::bare, filename_command},
    {"TOL", CommandMatch::prefix, CommandClass::argument, tol_command},
    {"SWITCH", CommandMatch::prefix, CommandClass::argument, switch_command},
    {"MESSAGE", CommandMatch::prefix, CommandClass::bare, message_command},
    // Words the reader splits by their class though they name no command.
    {"WE", CommandMatch::prefix, CommandClass::name_list},
    {"TA", CommandMatch::prefix, CommandClass::bare},
};

}  // namespace

std::span<const Command> stratafit_commands() { return kCommands; }

LayoutStatus write_banner(Unit& console, int seconds) {
  const bool family = seconds == 3 || seconds == 29 || seconds == 48;
  const std::string first_line =
      std::string(kLogoFirstLeft) + (family ? "MERIDIAN" : "########") + kLogoFirstRight;

  // The first two record sets are put together from the logo's lines.
  LayoutStatus status = write_built_records(
      console, "/, /, /, /, 5X, " + literal(kRule) + ", /, 5X, " + literal(first_line) + ", END");
  if (!status.ok) return status;

  std::string logo;
  for (const char* line : kLogo) logo += "5X, " + literal(line) + ", /, ";
  status = write_built_records(console,
                               logo + "5X, " + literal(kRule) +
                                   R"(, /, /, 24X, "Conditional Logistic Regression", /, )"
                                   R"(33X, "Version  1.00", /, )"
                                   R"(25X, "Exact conditional likelihood for matched sets", /, )"
                                   R"(25X, "Analysis of matched case-control studies", /, END)");
  if (!status.ok) return status;

  write_records(console,
                R"(6X, "Please cite STRATAFIT in manuscripts that use its calculations, and", /, )"
                R"(6X, "the method: Breslow N.E. and Day N.E. (1980), Statistical Methods in", /, )"
                R"(6X, "Cancer Research, Vol. I, The Analysis of Case-Control Studies. IARC", /, )"
                R"(6X, "Scientific Publications No. 32, Lyon.", /, END)");

  write_records(console, R"("     Limitations:      20 predictor variables", /, )"
                         R"(20X, "  500 strata", /, )"
                         R"(20X, "   10 cases + controls per stratum", /, )"
                         R"(20X, " 6000 subjects * predictor variables", /, END)");
  return status;
}

int run_stratafit(std::optional<std::string> command_file) {
  return run_stratafit(console_unit(), std::move(command_file));
}

int run_stratafit(Unit& console, std::optional<std::string> command_file) {
  Session session(console);

  // The clock is read once: its seconds choose the banner, its date the
  // greeting.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (const std::tm* t = std::localtime(&now)) local = *t;

  // The banner's texts are fixed ("#", "-" and the family word); a fault
  // would cost the banner, never the session, and the tests lay it out for
  // every second.
  const LayoutStatus banner = write_banner(console, local.tm_sec);
  static_cast<void>(banner);
  write_date_greeting(console, local.tm_mon + 1, local.tm_mday);

  if (command_file) {
    // As SUBMIT NAME typed at the prompt; the program ends with the file.
    session.batch = true;
    CommandWords submit;
    submit.argument = *command_file;
    submit.argument_length = static_cast<int>(command_file->size());
    submit_command(session, submit);
  }

  for (;;) {
    const CommandWords words = read_command(session, kCommands);
    if (words.end_of_input) {
      quit_command(session, words);
      return session.batch && session.ended_by_error ? 1 : 0;
    }
    const Command* command = words.command;
    if (command == nullptr || command->handler == nullptr) {
      report_and_end_command_file(session, kErrorInCommandLine);
      continue;
    }
    command->handler(session, words);
    if (command->ends_session) return 0;
  }
}
