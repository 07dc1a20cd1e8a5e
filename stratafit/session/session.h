// The Session: everything of STRATAFIT that outlives one command, with the
// initial values the program starts from.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/unit.h"
#include "stratafit/data/model_terms.h"
#include "stratafit/data/strata.h"
#include "stratafit/report/report.h"

// What the data set in memory was built from; EXACT compares it with the
// current settings.
struct StrataBasis {
  bool built = false;
  ModelSpec model;
  int stratum_index = 0;
  bool controls_first = false;
  std::string file;
};

struct Session {
  // Input: the console, or the command file while command_file_flag is set.
  Unit command_file;
  bool command_file_flag = false;
  // The command files entered since the last SUBMIT typed at the keyboard:
  // a file that comes round again would repeat the chain without end.
  std::vector<std::string> submit_chain;
  // Output: the console unless an output file or the printer is open.
  Unit output_file;

  ActiveFile active;

  ModelSpec model;
  bool model_defined = false;

  int stratum_index = 0;
  bool stratum_defined = false;

  bool controls_first = false;
  bool switch_on = false;
  double confidence_level = 95.0;
  double tolerance = 1.0e-4;

  std::array<double, kMaxTerms> coefficients{};
  bool base_fit_defined = false;
  BaseFit base_fit;

  StrataData strata;
  StrataBasis strata_basis;
};

// Where results go: the output file or printer when one is open, else the
// console.
Unit& output_unit(Session& session);
// Where command lines come from.
Unit& input_unit(Session& session);
