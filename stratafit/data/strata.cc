// The active data set: USE opens a system file and keeps its header;
// build_strata reads it twice and lays the subjects out stratum by stratum.

#include "stratafit/data/strata.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <set>
#include <span>
#include <vector>

namespace {

bool is_missing(double value) { return value == kMissingValue; }

// The stratum variable's value truncated toward zero to a 64-bit integer,
// so that identifiers of 12 or 18 digits show as they are. Values beyond
// the 64-bit range (and the infinities) saturate; NaN has no integer part
// and becomes 0.
std::int64_t stratum_id_of(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  constexpr double kTop = 0x1p63;  // INT64_MAX + 1, the first double beyond it
  if (t >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (t <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

// Positions the file before its first case record. The header is read
// afresh; a file that no longer reads as it did at USE ends the pass at
// once, as any read failure does.
bool start_pass(ActiveFile& active, SystemFileHeader& header) {
  if (read_header(active.file, header, kMostVariables) != HeaderStatus::ok) return false;
  return header.nv == active.header.nv;
}

}  // namespace

void close_active_file(ActiveFile& active) {
  // The file was only read: closing it has nothing to lose.
  if (active.file.stream != nullptr) (void)close_record_file(active.file);
  active.file = RecordFile{};
  active.open = false;
}

std::span<const VariableLabel> active_labels(const ActiveFile& active) {
  const int nv =
      std::clamp<int>(active.header.nv, 0, static_cast<int>(active.header.labels.size()));
  return std::span<const VariableLabel>(active.header.labels).first(static_cast<std::size_t>(nv));
}

UseStatus use_file(ActiveFile& active, const std::string& argument, int max_variables) {
  close_active_file(active);
  // The ending is always appended: USE DATA.SYS tries DATA.SYS.SYS.
  if (!open_record_file(active.file, argument + ".SYS")) {
    active.file = RecordFile{};
    return UseStatus::not_found;
  }
  // Read into a separate header so that a refused file leaves nothing
  // half-read behind.
  SystemFileHeader header;
  UseStatus status = UseStatus::ok;
  switch (read_header(active.file, header, max_variables)) {
    case HeaderStatus::ok:
      if (header.nv < 0) {
        status = UseStatus::unreadable;
      } else if (header.shape_code != 1) {
        status = UseStatus::not_rectangular;
      }
      break;
    case HeaderStatus::too_many_variables:
      status = UseStatus::too_many_variables;
      break;
    case HeaderStatus::unreadable:
      status = UseStatus::unreadable;
      break;
  }
  if (status != UseStatus::ok) {
    close_active_file(active);
    return status;
  }
  active.open = true;
  active.name = argument;
  active.header = header;
  return UseStatus::ok;
}

FactorLevels factor_levels(ActiveFile& active, int position) {
  FactorLevels result;
  const int nv = active.header.nv;
  SystemFileHeader header;
  if (!active.open || nv < 0 || nv > static_cast<int>(active.header.labels.size()) ||
      position < 0 || position >= nv || !start_pass(active, header)) {
    result.status = LevelsStatus::unreadable;
    return result;
  }
  std::vector<double> record(static_cast<std::size_t>(nv));
  std::vector<CaseText> texts(static_cast<std::size_t>(nv));
  while (read_case(active.file, header, record, texts)) {
    const double x = record[static_cast<std::size_t>(position)];
    if (is_missing(x)) continue;
    // A level is shown as a whole number: a fraction, a NaN or a value too
    // large to print as one is no level.
    if (!(std::fabs(x) <= 1e9) || std::trunc(x) != x) {
      result.status = LevelsStatus::not_whole;
      result.offending = x;
      return result;
    }
    const auto at = std::lower_bound(result.levels.begin(), result.levels.end(), x);
    if (at != result.levels.end() && *at == x) continue;
    if (static_cast<int>(result.levels.size()) == kMaxFactorLevels) {
      result.status = LevelsStatus::too_many;
      return result;
    }
    result.levels.insert(at, x);
  }
  return result;
}

namespace {

// What one pass reads: the file, its header afresh and the record, which
// stands at the front of the store (and moves when the store grows).
struct Pass {
  ActiveFile& active;
  StrataData& data;
  SystemFileHeader header;
  std::vector<CaseText> texts;
  bool reading = false;

  Pass(ActiveFile& file, StrataData& store)
      : active(file), data(store), texts(static_cast<std::size_t>(file.header.nv)) {
    reading = start_pass(active, header);
  }
  double* record() { return data.values.data(); }
  bool next() {
    reading = reading && read_case(active.file, header, data.values, texts);
    return reading;
  }
};

// First pass: the codes come from the first stratum, in file order, that
// holds two different response values among its records with response
// and stratum present; the value met first belongs to the first group.
// False when no stratum does.
bool find_codes(Pass& pass, int response, int stratum, bool controls_first, StrataData& data,
                bool& values_come_back) {
  double current = kMissingValue;
  double first_code = 0;
  std::set<double> runs_started;  // the stratum values met so far
  while (pass.next()) {
    const double y = pass.record()[response];
    const double s = pass.record()[stratum];
    if (is_missing(y) || is_missing(s)) continue;
    if (s != current) {
      current = s;
      if (!std::isnan(s) && !runs_started.insert(s).second) values_come_back = true;
      first_code = y;
      continue;
    }
    if (y == first_code) continue;
    data.case_code = controls_first ? y : first_code;
    data.control_code = controls_first ? first_code : y;
    return true;
  }
  return false;
}

// The growth of the store when the limits are lifted: one subject's row,
// or one stratum, at a time (the vectors grow by doubling, and only what
// is written is touched). bytes_needed says what was asked for, should
// the memory run out.
// Rows are added a block of kRowBlock values at a time (one call to fill
// a block rather than one a subject); the store is cut to its rows at the
// end of the pass.
constexpr std::size_t kRowBlock = 1 << 16;

void add_row(StrataData& data, std::size_t end, StrataOutcome& outcome) {
  if (end <= data.values.size()) return;
  const std::size_t size = std::max(end, data.values.size() + kRowBlock);
  // Past its reserve a vector asks for twice what it holds.
  const std::size_t asked =
      size <= data.values.capacity() ? size : std::max(size, 2 * data.values.size());
  outcome.bytes_needed = static_cast<std::uint64_t>(asked) * 8;
  data.values.resize(size);
}

void add_stratum(StrataData& data, StrataOutcome& outcome) {
  const std::size_t end = static_cast<std::size_t>(data.strata) + 1;
  if (end <= data.stratum_id.size()) return;
  outcome.bytes_needed = static_cast<std::uint64_t>(std::max(end, 2 * data.stratum_id.size())) *
                         (2 * sizeof(int) + sizeof(std::int64_t) + sizeof(double));
  data.stratum_id.resize(end);
  data.stratum_value.resize(end);
  data.case_count.resize(end);
  data.control_count.resize(end);
}

// With the limits lifted the store is reserved, not touched, for as many
// subjects as the file can hold (its bytes over the bytes of a case), so
// that it is never copied as it grows; the pages are taken as the rows
// are written. A file whose size cannot be learnt reserves nothing.
void reserve_store(ActiveFile& active, int nv, int nt, StrataData& data) {
  std::FILE* stream = active.file.stream;
  if (stream == nullptr || std::fseek(stream, 0, SEEK_END) != 0) return;
  const long bytes = std::ftell(stream);
  if (bytes <= 0) return;
  const int width = active.header.value_type == 2 ? 8 : 4;
  const long per_case = static_cast<long>(active.header.numeric_count) * width +
                        static_cast<long>(active.header.character_count) * kLabelWidth;
  if (per_case <= 0) return;
  const std::size_t cases = static_cast<std::size_t>(bytes / per_case) + 1;
  try {
    data.values.reserve(static_cast<std::size_t>(nv) + cases * nt);
    data.stratum_id.reserve(cases);
    data.stratum_value.reserve(cases);
    data.case_count.reserve(cases);
    data.control_count.reserve(cases);
  } catch (const std::bad_alloc&) {
    // Many records may be incomplete: the store grows as it must instead.
  }
}

// Empties the store for the second pass; under the limits the strata
// tables have their fixed size, without them they grow from nothing.
void clear_strata(ActiveFile& active, int nv, int nt, StrataData& data) {
  const Limits& limits = data.limits;
  data.records_read = 0;
  data.subjects = 0;
  data.cases = 0;
  data.strata = 0;
  const std::size_t strata_kept =
      bounded(limits.strata) ? static_cast<std::size_t>(limits.strata) : 0;
  data.stratum_id.assign(strata_kept, 0);
  data.stratum_value.assign(strata_kept, 0);
  data.case_count.assign(strata_kept, 0);
  data.control_count.assign(strata_kept, 0);
  data.row_base = nv;
  data.terms = nt;
  if (!bounded(limits.values)) reserve_store(active, nv, nt, data);
}

// Counts a complete subject into its stratum: a run of equal stratum values
// (incomplete records in between do not interrupt it). The order check
// keeps the first group of a stratum before the other: a case after a
// control (or, controls first, a control after a case) is out of sequence.
StrataStatus add_subject(StrataData& data, double s, double& current, bool is_case,
                         bool controls_first, StrataOutcome& outcome) {
  bool first_of_stratum = false;
  if (s != current) {
    if (data.strata == data.limits.strata) return StrataStatus::too_many_strata;
    if (!bounded(data.limits.strata)) add_stratum(data, outcome);
    current = s;
    data.stratum_id[data.strata] = stratum_id_of(s);
    data.stratum_value[data.strata] = s;
    data.case_count[data.strata] = 0;
    data.control_count[data.strata] = 0;
    ++data.strata;
    first_of_stratum = true;
  }
  const int k = data.strata - 1;
  if (is_case) {
    ++data.case_count[k];
    ++data.cases;
  } else {
    ++data.control_count[k];
  }
  if (!first_of_stratum) {
    const bool out_of_order = controls_first ? (!is_case && data.case_count[k] > 0)
                                             : (is_case && data.control_count[k] > 0);
    if (out_of_order) return StrataStatus::out_of_sequence;
  }
  return StrataStatus::ok;
}

StrataOutcome build_strata_unguarded(ActiveFile& active, const ModelSpec& model, int stratum,
                                     bool controls_first, const Limits& limits, StrataData& data,
                                     StrataOutcome& outcome) {
  const int nv = active.header.nv;
  // Nothing to read, or a model that does not fit the file: treated as a
  // data set without a complete record rather than read outside the record.
  if (!active.open || nv < 0 || nv > static_cast<int>(active.header.labels.size()) ||
      !model_fits(model, nv) || stratum < 0 || stratum >= nv) {
    outcome.status = StrataStatus::empty;
    return outcome;
  }

  const int nt = model.term_count;
  const int np = model.predictor_count;
  const int response = model.response;
  const std::vector<Term> terms = model_terms(model);
  data.limits = limits;
  const bool fixed_store = bounded(limits.values);
  if (fixed_store) {
    data.values.resize(static_cast<std::size_t>(limits.values));
  } else {
    data.values.assign(static_cast<std::size_t>(nv), 0.0);
  }

  Pass first(active, data);
  if (!find_codes(first, response, stratum, controls_first, data, outcome.values_come_back)) {
    outcome.status = StrataStatus::degenerate;
    return outcome;
  }

  // Second pass: the subjects, the strata and the terms.
  const int capacity = fixed_store ? subject_capacity(limits.values, nv, nt) : kUnlimited;
  clear_strata(active, nv, nt, data);
  double current = kMissingValue;
  Pass pass(active, data);
  while (pass.next()) {
    double* record = pass.record();
    // Saturates rather than overflow on an absurdly long file.
    if (data.records_read < INT_MAX) ++data.records_read;

    const double y = record[response];
    const double s = record[stratum];
    if (is_missing(y) || is_missing(s)) continue;
    bool complete = true;
    for (int p = 0; p < np && complete; ++p) {
      complete = !is_missing(record[model.predictors[p]]);
    }
    if (!complete) continue;

    // NaN equals neither code, so a NaN response is a third value.
    if (y != data.case_code && y != data.control_code) {
      outcome.status = StrataStatus::three_values;
      outcome.third_value = y;
      return outcome;
    }
    const bool is_case = y == data.case_code;
    // A predictor that is the response itself contributes 1 or 0.
    record[response] = is_case ? 1.0 : 0.0;

    ++data.subjects;
    if (data.subjects > capacity) {
      outcome.status = StrataStatus::too_large;
      return outcome;
    }
    if (data.subjects == INT_MAX) {
      // Counts are ints: beyond them no store would do.
      outcome.bytes_needed = UINT64_MAX;
      throw std::bad_alloc();
    }
    outcome.status = add_subject(data, s, current, is_case, controls_first, outcome);
    if (outcome.status != StrataStatus::ok) return outcome;

    const std::size_t t = static_cast<std::size_t>(data.subjects) - 1;  // this subject
    const std::size_t row_start = static_cast<std::size_t>(data.row_base) + t * nt;
    if (!fixed_store) {
      add_row(data, row_start + nt, outcome);
      record = pass.record();
    }
    double* const row = record + row_start;
    const std::span<const double> current_record(record, static_cast<std::size_t>(nv));
    for (int r = 0; r < nt; ++r) row[r] = term_value(model, terms[r], current_record);
  }

  if (!fixed_store) {
    data.values.resize(static_cast<std::size_t>(data.row_base) +
                       static_cast<std::size_t>(data.subjects) * nt);
  }
  // The cases end only at the end marker: a file cut short, or a record
  // shorter than the header says, would otherwise be analysed as if its
  // cases were all there.
  if (!active.file.at_end) {
    outcome.status = StrataStatus::damaged;
    return outcome;
  }
  if (data.subjects == 0) {
    outcome.status = StrataStatus::empty;
    return outcome;
  }
  const int controls = data.subjects - data.cases;
  if (data.cases <= 0 || controls <= 0) {
    outcome.status = StrataStatus::degenerate_response;
    return outcome;
  }
  return outcome;
}

}  // namespace

StrataOutcome build_strata(ActiveFile& active, const ModelSpec& model, int stratum,
                           bool controls_first, const Limits& limits, StrataData& data) {
  StrataOutcome outcome;
  try {
    return build_strata_unguarded(active, model, stratum, controls_first, limits, data, outcome);
  } catch (const std::bad_alloc&) {
    // The store is given back and left empty; the session goes on.
    data.values = std::vector<double>();
    data.stratum_id = std::vector<std::int64_t>();
    data.stratum_value = std::vector<double>();
    data.case_count = std::vector<int>();
    data.control_count = std::vector<int>();
    data.strata = 0;
    data.subjects = 0;
    data.terms = 0;
    outcome.status = StrataStatus::no_memory;
    return outcome;
  }
}
