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
  // Output: the console unless an output file or the printer is open.
  Unit output_file;

  ActiveFile active;

  // The model of the last accepted MODEL command.
  std::optional<ModelSpec> model;
  // The stratum variable's position in the active file (1-based).
  std::optional<int> stratum_index;

  bool controls_first = false;
  bool switch_on = false;
  // LIMITS: on, the data store and the strata keep the limits shown in the
  // banner; off, they grow with the data.
  bool limits_on = true;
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
