// The Session: everything of STRATAFIT that outlives one command, with the
// initial values the program starts from.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/data/strata.h"
#include "stratafit/estimation/base_fit.h"

// What the data set in memory was built from; EXACT compares it with the
// current settings.
struct StrataBasis {
  bool built = false;
  std::optional<ModelSpec> model;
  std::optional<int> stratum_index;
  bool controls_first = false;
  std::string file;
};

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
  // A command file was ended by an error (the exit status of a batch run).
  bool ended_by_error = false;
  // Output: the console unless an output file or the printer is open.
  Unit output_file;

  ActiveFile active;

  // The model of the last accepted MODEL command.
  std::optional<ModelSpec> model;
  // The stratum variable's position in the active file (1-based).
  std::optional<int> stratum_index;

  bool controls_first = false;
  bool switch_on = false;
  double confidence_level = 95.0;
  double tolerance = 1.0e-4;

  std::array<double, kMaxTerms> coefficients{};
  std::optional<BaseFit> base_fit;  // the last ESTIMATE's fit while it still matches

  StrataData strata;
  StrataBasis strata_basis;
};

// Where results go: the output file or printer when one is open, else the
// console.
Unit& output_unit(Session& session);
// Where command lines come from.
Unit& input_unit(Session& session);

// Closes the command file; the console becomes the input unit again.
void end_command_file(Session& session);

// Ends a running command file because of an error, and remembers it.
void end_command_file_on_error(Session& session);

// Writes one message layout to the console (never to a redirected output
// unit) and ends a running command file, so the next command comes from the
// keyboard.
void report_and_end_command_file(Session& session, LayoutText notation,
                                 std::initializer_list<FieldValue> values = {});
