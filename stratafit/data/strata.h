// The active data set: the open system file that USE selected, and
// build_strata, which reads it twice to fix the case and control codes,
// group consecutive complete records into strata, check the order of cases
// and controls, and compute every model term for every subject. It returns
// the record counts and the strata; the caller words every failure and
// shows the counts. A store whose limits bound it holds that many values
// and strata; with the limits lifted it grows with the data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/system_file.h"
#include "stratafit/data/csv_table.h"
#include "stratafit/data/limits.h"
#include "stratafit/data/model_terms.h"

constexpr int kMaxStrata = kBannerLimits.strata;
// The doubles the data store holds: the current record and the subject rows.
constexpr int kDataCapacity = kBannerLimits.values;

// How many subjects a store of `values` doubles takes for NV variables and
// NT terms: what the record leaves free, in units of the model's record
// width NT + 2 (a subject's row of terms uses NT of them).
constexpr int subject_capacity(int values, int nv, int nt) { return (values - nv) / (nt + 2); }
constexpr int subject_capacity(int nv, int nt) { return subject_capacity(kDataCapacity, nv, nt); }

struct ActiveFile {
  bool open = false;
  RecordFile file;
  std::string name;  // the argument of USE, without ".SYS" (a .csv name whole)
  SystemFileHeader header;
  // A comma-separated file, read whole by USE; the record file is then
  // unused. Its strata are gathered by value, not by runs of records.
  std::optional<CsvTable> csv;
};

enum class UseStatus {
  ok,
  not_found,           // cannot be opened
  unreadable,          // not a system file, or damaged
  too_many_variables,  // more variables than the limit
  not_rectangular,     // shape code not 1
};

// Closes the active file, opens NAME.SYS (the argument plus ".SYS") and
// reads its header. On any failure there is no active file afterwards.
// The labels of the active file's variables (of the last file that USE
// opened, if it has been closed since).
std::span<const VariableLabel> active_labels(const ActiveFile& active);

// A file of more than max_variables variables is refused.
[[nodiscard]] UseStatus use_file(ActiveFile& active, const std::string& argument,
                                 int max_variables = kBannerLimits.variables);
void close_active_file(ActiveFile& active);

// Closes the active file and reads NAME (a name ending in .csv) whole into
// memory. On any failure there is no active file afterwards, and the
// outcome says why: not_found when the file cannot be opened or read.
struct CsvUse {
  bool not_found = false;
  CsvOutcome read;          // the reader's outcome (its table moved to the active file)
  std::uint64_t bytes = 0;  // the file's size
};
[[nodiscard]] CsvUse use_csv_file(ActiveFile& active, const std::string& name,
                                  int max_variables = kBannerLimits.variables);

enum class LevelsStatus {
  ok,
  too_many,    // more than kMaxFactorLevels different values
  not_whole,   // a value with a fraction, or beyond +-1E9
  unreadable,  // the file no longer reads as it did at USE
};

struct FactorLevels {
  LevelsStatus status = LevelsStatus::ok;
  std::vector<double> levels;  // the values present, ascending; missing values left out
  double offending = 0;        // not_whole: the value
};

// The values a variable takes in the active file, for FACTOR: one pass
// over every record.
[[nodiscard]] FactorLevels factor_levels(ActiveFile& active, int position);

// What a design adds to matched sets: a variable whose value the strata of
// one cluster share (a person, a family), a variable giving each stratum a
// frequency weight, and the response read as a count of events, each
// record being one day (period) of its stratum. Positions, or -1 for none.
struct StrataDesign {
  int cluster = -1;
  int weight = -1;
  bool counts = false;
};

struct StrataData {
  int records_read = 0;
  int subjects = 0;  // N, the complete records
  int cases = 0;     // subjects with the case code
  double case_code = 0;
  double control_code = 0;
  int strata = 0;  // S; stratum k is at [k] of the arrays below, k < S
  // As the strata table shows it: the value's integer part (a personal
  // number of 12 digits is shown as it is).
  std::vector<std::int64_t> stratum_id = std::vector<std::int64_t>(kMaxStrata);
  std::vector<double> stratum_value = std::vector<double>(kMaxStrata);  // the value in the file
  std::vector<int> case_count = std::vector<int>(kMaxStrata);
  std::vector<int> control_count = std::vector<int>(kMaxStrata);
  // The current case record (values[0..NV-1], variable v at v) and,
  // from row_base = NV, the subject rows: term r of subject t at
  // row_base + t * NT + r.
  std::vector<double> values = std::vector<double>(kDataCapacity);
  int row_base = 0;
  int terms = 0;                  // NT the rows were built for
  Limits limits = kBannerLimits;  // the limits the data set was built under
  // Under a design, for strata 0..S-1: each stratum's cluster value and
  // weight (empty when the design has none). A record missing either is
  // incomplete, as one missing a predictor.
  std::vector<double> cluster;
  std::vector<double> weight;
  // Under COUNTS, each subject's (day's) count of events; every subject is
  // then counted as a control and `cases` holds the days with events.
  bool counts = false;
  std::vector<double> events;
  double total_events = 0;
};

// The sum of the strata's weights (their number when there are none).
[[nodiscard]] double weight_sum(const StrataData& data);

enum class StrataStatus {
  ok,
  degenerate,    // no stratum holds two response values
  three_values,  // a complete record's response is neither code
  too_large,     // more subjects than a bounded store takes (subject_capacity)
  out_of_sequence,
  empty,                // no complete record
  degenerate_response,  // no cases or no controls
  too_many_strata,      // more strata than the limits allow
  no_memory,            // an unbounded store could not grow
  damaged,         // the file ends inside a record, or a record is shorter than its header says
  cluster_varies,  // the records of a stratum disagree on the cluster value
  weight_varies,   // the records of a stratum disagree on the weight
  weight_invalid,  // a weight that is not a whole number >= 0
  count_invalid,   // under COUNTS, a response that is not a whole number >= 0
  no_events,       // under COUNTS, no day holds an event
};

struct StrataOutcome {
  StrataStatus status = StrataStatus::ok;
  double third_value = 0;          // three_values: the offending response value
  std::uint64_t bytes_needed = 0;  // no_memory: the size of the store that was asked for
  // degenerate: a stratum value came back after other values, so sorting
  // the file by stratum may bring a stratum's records together.
  bool values_come_back = false;
  // The design's refusals: the stratum (as the strata table shows it) and
  // the value at fault.
  std::int64_t stratum_id = 0;
  double offending = 0;
};

// stratum: the stratum variable's position.
[[nodiscard]] StrataOutcome build_strata(ActiveFile& active, const ModelSpec& model, int stratum,
                                         bool controls_first, const Limits& limits,
                                         StrataData& data, const StrataDesign& design = {});
