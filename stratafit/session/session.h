// The Session: everything of STRATAFIT that outlives one command, with the
// initial values the program starts from.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/unit.h"
#include "stratafit/data/limits.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/data/strata.h"
#include "stratafit/estimation/fit/base_fit.h"
#include "stratafit/report/saved_results.h"

// The data set of the last ESTIMATE and what became of it: the strata as
// read, the settings they were read under, and the fit once it converged.
// LR, EXACT and every command that works on fitted data reach it through
// fitted_data(), which hands it out only while those settings still hold.
struct FittedData {
  ModelSpec model;
  int stratum = 0;  // the stratum variable's position
  bool controls_first = false;
  StrataDesign design;  // CLUSTER, WEIGHT and COUNTS as they were read
  StrataData strata;
  // The fit, when it converged; an ESTIMATE whose fit failed keeps the
  // strata for EXACT.
  std::optional<BaseFit> base_fit;
  // Where LR starts: the fit's coefficients, then those of each LR refit.
  std::array<double, kMaxTerms> coefficients{};
};

// A variable that FACTOR made categorical, with its levels ascending; the
// first is the reference.
struct Session {
  // The program's console, or a memory unit standing in for it. Messages,
  // questions and prompts go here, and typed commands come from here.
  explicit Session(Unit& console) : console(console) {}
  Unit& console;

  // Input: the command file while one runs, else the console.
  std::optional<Unit> command_file;
  // The command files entered since the last SUBMIT typed at the keyboard:
  // a file that comes round again would repeat the chain without end.
  std::vector<std::string> submit_chain;
  // Started as STRATAFIT NAME: the program runs NAME.CMD and ends when no
  // command file is left to run, without reading the keyboard.
  bool batch = false;
  // A command of a command file failed (the exit status of a batch run).
  bool ended_by_error = false;
  // ERRORS CONTINUE: a failed command no longer ends its command file.
  bool errors_continue = false;
  // Results sent to an output file or the printer were lost: the program
  // ends with status 1, however it ends.
  bool results_lost = false;
  // Output: the console unless an output file or the printer is open.
  Unit output_file;

  ActiveFile active;

  // The model of the last accepted MODEL command.
  std::optional<ModelSpec> model;
  // The stratum variable's position in the active file.
  std::optional<int> stratum;

  bool controls_first = false;
  bool switch_on = false;
  // LIMITS: ON keeps the sizes shown in the banner; OFF lifts them.
  Limits limits = kBannerLimits;
  double confidence_level = 95.0;
  double tolerance = 1.0e-4;

  // The last ESTIMATE's data set, until USE or MODEL discards it.
  std::optional<FittedData> fitted;
  // An ESTIMATE has read a data set since the last ESTIMATE began (it may
  // have been discarded since): EXACT then says the data have changed
  // rather than that there are none.
  bool data_read = false;

  // CLUSTER: the variable whose value the strata of one cluster share (a
  // person, a family), until CLUSTER alone or USE.
  std::optional<int> cluster;
  // WEIGHT: each stratum's frequency weight, until WEIGHT alone or USE.
  std::optional<int> weight;
  // COUNTS ON: the response counts the events of a day of its stratum.
  bool counts = false;

  // The results of every analysis since the last ESTIMATE began, for SAVE,
  // and the fitted model of that ESTIMATE, if its fit converged.
  std::vector<ResultRow> results;
  std::optional<ModelSummary> model_summary;
  // The rows of the last ESTIMATE, EXACT or FIRTH, for PLOT, with the
  // data set's name and the level they were made at.
  std::vector<ResultRow> plot_rows;

  // The factors, from FACTOR until FACTOR alone or USE; MODEL expands them.
  std::vector<FactorVariable> factors;
  bool lr_note_shown = false;  // the line on LR and TEST comes once a session
};

// The fitted data while the model, the stratum variable and the order they
// were read under are still the current ones; null otherwise.
[[nodiscard]] const FittedData* fitted_data(const Session& session);
[[nodiscard]] FittedData* fitted_data(Session& session);

// USE and MODEL: the data set in memory no longer belongs to the session.
void discard_fitted_data(Session& session);

// Where results go: the output file or printer when one is open, else the
// console.
Unit& output_unit(Session& session);
// Where command lines come from.
Unit& input_unit(Session& session);

// Closes the command file; the console becomes the input unit again.
void end_command_file(Session& session);

// Ends a running command file because of an error, and remembers it;
// under ERRORS CONTINUE the file goes on, and the error is remembered.
void end_command_file_on_error(Session& session);

// Closes the output file or printer; results it lost are remembered.
void close_output(Session& session);

// The program's exit status: 1 when results were lost, or when a command
// of a batch run's command files failed.
int exit_status(const Session& session);

// Writes one message layout to the console (never to a redirected output
// unit) and ends a running command file, so the next command comes from the
// keyboard.
void report_and_end_command_file(Session& session, LayoutText notation,
                                 std::initializer_list<FieldValue> values = {});

// As report_and_end_command_file, for the message of a limit that LIMITS
// OFF lifts: the way out follows on the console.
void report_limit_and_end_command_file(Session& session, LayoutText notation);

// The message for a store that could not grow, with the bytes asked for;
// as any failure, it ends a command file.
void report_no_memory(Session& session, std::uint64_t bytes);
