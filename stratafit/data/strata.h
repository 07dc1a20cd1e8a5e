// The active data set: the open system file that USE selected, and
// build_strata, which reads it twice to fix the case and control codes,
// group consecutive complete records into strata, check the order of cases
// and controls, and compute every model term for every subject. It prints
// the record counts and the strata table on the output unit; the caller
// words every failure.
#pragma once

#include <array>
#include <string>

#include "common/system_file.h"
#include "common/unit.h"
#include "stratafit/data/model_terms.h"

constexpr int kMaxStrata = 500;
constexpr int kDataCapacity = 6200;

struct ActiveFile {
  bool open = false;
  RecordFile file;
  std::string name;  // the argument of USE, without ".SYS"
  SystemFileHeader header;
};

enum class UseStatus {
  ok,
  not_found,           // cannot be opened
  unreadable,          // not a system file, or damaged
  too_many_variables,  // more than 200 variables
  not_rectangular,     // shape code not 1
};

// Closes the active file, opens NAME.SYS (the argument plus ".SYS") and
// reads its header. On any failure there is no active file afterwards.
[[nodiscard]] UseStatus use_file(ActiveFile& active, const std::string& argument);
void close_active_file(ActiveFile& active);

struct StrataData {
  int records_read = 0;
  int subjects = 0;  // N
  double case_code = 0;
  double control_code = 0;
  int strata = 0;                                   // S
  std::array<int, kMaxStrata + 1> stratum_id{};     // 1-based
  std::array<int, kMaxStrata + 1> case_count{};     // 1-based
  std::array<int, kMaxStrata + 1> control_count{};  // 1-based
  // The current case record (positions 1..NV) and, from NV + 1, the subject
  // rows: term r of subject t at row_base + (t - 1) * NT + r - 1 (0-based
  // index into values).
  std::array<double, kDataCapacity> values{};
  int row_base = 0;
  int terms = 0;  // NT the rows were built for
};

enum class StrataStatus {
  ok,
  degenerate,    // no stratum holds two response values
  three_values,  // a complete record's response is neither code
  too_large,     // more subjects than the capacity C
  out_of_sequence,
  empty,                // no complete record
  degenerate_response,  // no cases or no controls
  too_many_strata,      // more than 500 strata
};

struct StrataOutcome {
  StrataStatus status = StrataStatus::ok;
  double third_value = 0;  // three_values: the offending response value
};

[[nodiscard]] StrataOutcome build_strata(ActiveFile& active, const ModelSpec& model,
                                         int stratum_index, bool controls_first, Unit& output,
                                         StrataData& data);
