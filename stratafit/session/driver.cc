#include "stratafit/session/driver.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>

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
#include "stratafit/session/firth_command.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/model.h"
#include "stratafit/session/redirect.h"
#include "stratafit/session/separation_notice.h"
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
// the fit converged. Separated data are named instead of any other cause;
// where the data are not separated, terms that grew without bound in the
// failed fit follow "did not converge".
bool report_fit_failure(Session& session, const ModelSpec& model, int status,
                        const std::array<bool, kMaxTerms>& unbounded,
                        const Separation& separation) {
  if (status == kFitConverged) return false;
  if (status != kFitTooLarge && separation.separated) {
    write_separation(session, model, separation);
    if (session.command_file) end_command_file(session);
    return true;
  }
  if (status != kFitTooLarge && any_unbounded(unbounded)) {
    // As report_and_end_command_file, with a line for each term's name.
    write_records(session.console, kDidNotConverge);
    write_unbounded(session, model, unbounded);
    if (session.command_file) end_command_file(session);
    return true;
  }
  switch (status) {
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

// The data set could not be built: the message for each cause.
void report_strata_failure(Session& session, const StrataOutcome& built, const StrataData& data) {
  switch (built.status) {
    case StrataStatus::ok:
      return;
    case StrataStatus::degenerate:
      report_and_end_command_file(session, kDegenerate);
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
  }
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
  discard_fitted_data(session);
  session.controls_first = false;
  // The model and the stratum variable are kept as positions; a position
  // beyond the new file's variables would name nothing.
  const int nv = session.active.header.nv;
  if (session.model && !model_fits(*session.model, nv)) session.model.reset();
  if (session.stratum && *session.stratum >= nv) session.stratum.reset();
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
  if (!session.stratum) return;
  session.fitted.reset();
  session.data_read = false;

  FittedData& fitted = session.fitted.emplace();
  fitted.model = *session.model;
  fitted.stratum = *session.stratum;
  fitted.controls_first = session.controls_first;
  StrataData& data = fitted.strata;
  const StrataOutcome built =
      build_strata(session.active, fitted.model, fitted.stratum, fitted.controls_first, data);
  if (built.status != StrataStatus::ok) {
    report_strata_failure(session, built, data);
    session.fitted.reset();
    return;
  }
  write_strata_summary(output_unit(session), data);
  write_strata_notes(session.console, strata_notes(data, session.controls_first));
  session.data_read = true;

  const int nt = fitted.model.term_count;
  FitData fit_data;
  arrange_groups(data, fitted.controls_first, fit_data);
  TraceWriter trace(output_unit(session), session.switch_on);
  FitResult result;
  fit_model(fit_data.view, nt, fitted.coefficients.data(), session.tolerance, result,
            StepRule::full, &trace);
  if (result.status == kFitOverflow || result.status == kFitNotPositive) {
    // Nothing of the failed fit has been printed; the fit runs again from 0.
    write_records(session.console, kStepHalving);
    fitted.coefficients.fill(0.0);
    fit_model(fit_data.view, nt, fitted.coefficients.data(), session.tolerance, result,
              StepRule::halved, &trace);
  }
  // Separation is decided from the data, whichever way the fit ended.
  const Separation separation = result.status == kFitTooLarge
                                    ? Separation{}
                                    : find_separation(fit_data.view, nt, fitted.controls_first);
  if (report_fit_failure(session, fitted.model, result.status, result.unbounded, separation))
    return;

  const BaseFit& base = fitted.base_fit.emplace(base_fit_of(result, nt, fitted.controls_first));
  write_report(output_unit(session), base, fitted.model, active_labels(session.active),
               session.confidence_level);
  // The report stands as the fit left it; the console says what it shows.
  if (separation.separated) write_separation(session, fitted.model, separation);
}

void lr_command(Session& session, const CommandWords&) {
  // A model, stratum, order or data change since the fit leaves no base fit.
  FittedData* fitted = fitted_data(session);
  if (fitted == nullptr || !fitted->base_fit) {
    report_and_end_command_file(session, kNoBaseFit);
    return;
  }
  const ModelSpec& model = fitted->model;
  if (model.term_count < 2) {
    report_and_end_command_file(session, kTooFewTermsForLr);
    return;
  }
  FitData fit_data;
  arrange_groups(fitted->strata, fitted->controls_first, fit_data);
  Unit& output = output_unit(session);
  write_lr_heading(output);
  LrTableWriter rows(output, model, active_labels(session.active));
  // With separated data every term gets its row: a refit that fails says
  // so on its row, and the others go on.
  const Separation separation =
      find_separation(fit_data.view, model.term_count, fitted->controls_first);
  const LrOutcome outcome = run_lr_tests(fit_data.view, model.term_count, session.tolerance,
                                         fitted->coefficients.data(), &rows, separation.separated);
  if (!separation.separated)
    report_fit_failure(session, model, outcome.status, outcome.unbounded, separation);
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
    // FIRTH likewise: FI, FIRST and the like stay unknown.
    {"FIRTH", CommandMatch::whole_word, CommandClass::bare, firth_command},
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

int run_stratafit() { return run_stratafit(console_unit()); }

int run_stratafit(Unit& console) {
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

  for (;;) {
    const CommandWords words = read_command(session, kCommands);
    if (words.end_of_input) {
      quit_command(session, words);
      return 0;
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
