// The active data set: the open system file that USE selected, and
// build_strata, which reads it twice to fix the case and control codes,
// group consecutive complete records into strata, check the order of cases
// and controls, and compute every model term for every subject. It returns
// the record counts and the strata; the caller words every failure and
// shows the counts.
#pragma once

#include <array>
#include <span>
#include <string>

#include "common/system_file.h"
#include "stratafit/data/model_terms.h"

constexpr int kMaxStrata = 500;
// The doubles the data store holds: the current record and the subject rows.
constexpr int kDataCapacity = 6200;

// How many subjects the store takes for NV variables and NT terms: what
// the record leaves free, in units of the model's record width NT + 2 (a
// subject's row of terms uses NT of them).
constexpr int subject_capacity(int nv, int nt) { return (kDataCapacity - nv) / (nt + 2); }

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
// The labels of the active file's variables (of the last file that USE
// opened, if it has been closed since).
std::span<const VariableLabel> active_labels(const ActiveFile& active);

[[nodiscard]] UseStatus use_file(ActiveFile& active, const std::string& argument);
void close_active_file(ActiveFile& active);

struct StrataData {
  int records_read = 0;
  int subjects = 0;  // N, the complete records
  int cases = 0;     // subjects with the case code
  double case_code = 0;
  double control_code = 0;
  int strata = 0;                            // S; stratum k is at [k] of the arrays below, k < S
  std::array<int, kMaxStrata> stratum_id{};  // as the strata table shows it
  std::array<double, kMaxStrata> stratum_value{};  // the value in the file
  std::array<int, kMaxStrata> case_count{};
  std::array<int, kMaxStrata> control_count{};
  // The current case record (values[0..NV-1], variable v at v) and,
  // from row_base = NV, the subject rows: term r of subject t at
  // row_base + t * NT + r.
  std::array<double, kDataCapacity> values{};
  int row_base = 0;
  int terms = 0;  // NT the rows were built for
};

enum class StrataStatus {
  ok,
  degenerate,    // no stratum holds two response values
  three_values,  // a complete record's response is neither code
  too_large,     // more subjects than subject_capacity(NV, NT)
  out_of_sequence,
  empty,                // no complete record
  degenerate_response,  // no cases or no controls
  too_many_strata,      // more than kMaxStrata strata
  damaged,  // the file ends inside a record, or a record is shorter than its header says
};

struct StrataOutcome {
  StrataStatus status = StrataStatus::ok;
  double third_value = 0;  // three_values: the offending response value
  // degenerate: a stratum value came back after other values, so sorting
  // the file by stratum may bring a stratum's records together.
  bool values_come_back = false;
};

// stratum: the stratum variable's position.
[[nodiscard]] StrataOutcome build_strata(ActiveFile& active, const ModelSpec& model, int stratum,
                                         bool controls_first, StrataData& data);
