#include "stratafit/session/driver.h"

#include <ctime>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/date_greeting.h"
#include "common/unit.h"
#include "stratafit/session/active_file.h"
#include "stratafit/session/combine_command.h"
#include "stratafit/session/design_command.h"
#include "stratafit/session/estimate_command.h"
#include "stratafit/session/exact_command.h"
#include "stratafit/session/firth_command.h"
#include "stratafit/session/help.h"
#include "stratafit/session/lr_command.h"
#include "stratafit/session/messages.h"
#include "stratafit/session/model.h"
#include "stratafit/session/plot_command.h"
#include "stratafit/session/quit_command.h"
#include "stratafit/session/redirect.h"
#include "stratafit/session/save_command.h"
#include "stratafit/session/settings.h"
#include "stratafit/session/test_command.h"

namespace {

// The banner: strata narrowing to a point under a rule. Logo line 1 holds
// the family word or eight "#" in logo columns 49 to 56 (record positions
// 54 to 61 after the 5X); it is the one value of the first record set.
constexpr const char* kLogoFirstLeft = "##############################################  ";
constexpr const char* kLogoFirstRight = "  ######";
constexpr LayoutText kBannerTop =
    R"(/, /, /, /, 5X, "----------------------------------------------------------------------", /, 5X, A, END)";
constexpr LayoutText kBannerLogo =
    R"(5X, "  ##########################################################", /, )"
    R"(5X, "     ####################################################", /, )"
    R"(5X, "         ############################################", /, )"
    R"(5X, "             ####################################", /, )"
    R"(5X, "                 ############################", /, )"
    R"(5X, "----------------------------------------------------------------------", /, /, )"
    R"(24X, "Conditional Logistic Regression", /, )"
    R"(33X, "Version  1.00", /, )"
    R"(25X, "Exact conditional likelihood for matched sets", /, )"
    R"(25X, "Analysis of matched case-control studies", /, END)";

// The commands, each recognised by its first two letters, and the form of
// the line that follows the word. A command whose whole word must be typed
// is entered with CommandMatch::whole_word before any entry sharing its
// first two letters. A new command is a row here and a handler in a file
// named after it.
constexpr Command kCommands[] = {
    // EXACT is known only by its whole word: EX, EXIT and the like stay
    // unknown commands.
    {"EXACT", CommandMatch::whole_word, CommandForm::bare, exact_command},
    {"TEST", CommandMatch::whole_word, CommandForm::name_list, test_command},
    {"FACTOR", CommandMatch::whole_word, CommandForm::name_list, factor_command},
    // LIMITS likewise: LI, LIM and LIMIT stay unknown.
    {"LIMITS", CommandMatch::whole_word, CommandForm::text, limits_command},
    {"ERRORS", CommandMatch::whole_word, CommandForm::text, errors_command},
    // FIRTH likewise: FI, FIRST and the like still mean FILENAME.
    {"FIRTH", CommandMatch::whole_word, CommandForm::bare, firth_command},
    // The designs likewise: CL stays unknown, WE and CO keep their meaning.
    {"CLUSTER", CommandMatch::whole_word, CommandForm::name_list, cluster_command},
    {"WEIGHT", CommandMatch::whole_word, CommandForm::name_list, weight_command},
    {"COUNTS", CommandMatch::whole_word, CommandForm::text, counts_command},
    // SAVE, COMBINE and PLOT likewise: SA, CO and PL keep their meanings.
    {"SAVE", CommandMatch::whole_word, CommandForm::text, save_command},
    {"COMBINE", CommandMatch::whole_word, CommandForm::expression, combine_command},
    {"PLOT", CommandMatch::whole_word, CommandForm::text, plot_command},
    {"QUIT", CommandMatch::prefix, CommandForm::bare, quit_command, true},
    {"MODEL", CommandMatch::prefix, CommandForm::name_list, model_command},
    {"ESTIMATE", CommandMatch::prefix, CommandForm::bare, estimate_command},
    {"OUTPUT", CommandMatch::prefix, CommandForm::destination, output_command},
    {"HELP", CommandMatch::prefix, CommandForm::bare, help_command},
    {"USE", CommandMatch::prefix, CommandForm::text, use_command},
    {"CONTROLS", CommandMatch::prefix, CommandForm::bare, controls_command},
    {"LR", CommandMatch::prefix, CommandForm::bare, lr_command},
    {"CASES", CommandMatch::prefix, CommandForm::bare, cases_command},
    {"NAMES", CommandMatch::prefix, CommandForm::bare, names_command},
    {"LEVEL", CommandMatch::prefix, CommandForm::number, level_command},
    {"STRATUM", CommandMatch::prefix, CommandForm::name_list, stratum_command},
    {"SUBMIT", CommandMatch::prefix, CommandForm::text, submit_command},
    {"FILENAME", CommandMatch::prefix, CommandForm::bare, filename_command},
    {"TOL", CommandMatch::prefix, CommandForm::number, tol_command},
    {"SWITCH", CommandMatch::prefix, CommandForm::text, switch_command},
    {"MESSAGE", CommandMatch::prefix, CommandForm::bare, message_command},
    // Words the reader splits by their form though they name no command.
    {"WE", CommandMatch::prefix, CommandForm::name_list},
    {"TA", CommandMatch::prefix, CommandForm::bare},
};

}  // namespace

std::span<const Command> stratafit_commands() { return kCommands; }

void run_command(Session& session, const Command& command, const CommandWords& words) {
  try {
    command.handler(session, words);
  } catch (const std::bad_alloc&) {
    abandon_command(session);
  } catch (const std::length_error&) {
    // A size beyond what any memory holds: the same shortage.
    abandon_command(session);
  }
  // A write that failed was reported at once; the status keeps it.
  if (session.output_file.write_failed) session.results_lost = true;
}

void abandon_command(Session& session) {
  // What the command had built may be half made: the fitted data go, and
  // every other part of the session stays.
  discard_fitted_data(session);
  report_and_end_command_file(session, kCommandOutOfMemory);
}

void write_banner(Unit& console, int seconds) {
  const bool family = seconds == 3 || seconds == 29 || seconds == 48;
  const std::string first_line =
      std::string(kLogoFirstLeft) + (family ? "MERIDIAN" : "########") + kLogoFirstRight;
  write_records(console, kBannerTop, {first_line});
  write_records(console, kBannerLogo);
  write_records(console,
                R"(6X, "Please cite STRATAFIT in manuscripts that use its calculations, and", /, )"
                R"(6X, "the method: Breslow N.E. and Day N.E. (1980), Statistical Methods in", /, )"
                R"(6X, "Cancer Research, Vol. I, The Analysis of Case-Control Studies. IARC", /, )"
                R"(6X, "Scientific Publications No. 32, Lyon.", /, END)");

  write_records(console, R"("     Limitations:      20 predictor variables", /, )"
                         R"(20X, "  500 strata", /, )"
                         R"(20X, "   10 cases + controls per stratum", /, )"
                         R"(20X, " 6000 subjects * predictor variables", /, END)");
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

  write_banner(console, local.tm_sec);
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
      return exit_status(session);
    }
    const Command* command = words.command;
    if (command == nullptr || command->handler == nullptr) {
      report_and_end_command_file(session, kErrorInCommandLine);
      continue;
    }
    run_command(session, *command, words);
    if (command->ends_session) return exit_status(session);
  }
}
