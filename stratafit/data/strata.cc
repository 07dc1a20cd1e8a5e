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
#include <string>
#include <vector>

#include "common/platform.h"

namespace {

bool is_missing(double value) { return value == kMissingValue; }

// A stratum value that names no stratum: missing, or NaN (which equals no
// value, not even itself, so each such record would be a stratum alone).
bool is_missing_stratum(double value) { return is_missing(value) || std::isnan(value); }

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
  active.csv.reset();
}

std::span<const VariableLabel> active_labels(const ActiveFile& active) {
  const int nv =
      std::clamp<int>(active.header.nv, 0, static_cast<int>(active.header.labels.size()));
  return std::span<const VariableLabel>(active.header.labels).first(static_cast<std::size_t>(nv));
}

UseStatus use_file(ActiveFile& active, const std::string& argument, int max_variables) {
  close_active_file(active);
  // USE DATA and USE DATA.SYS both read DATA.SYS.
  if (!open_record_file(active.file, with_qualifier(argument, ".SYS"))) {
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

namespace {

// Adds a value to the levels met so far; false when it ends the search.
bool add_level(FactorLevels& result, double x) {
  if (is_missing(x)) return true;
  // A level is shown as a whole number: a fraction, a NaN or a value too
  // large to print as one is no level.
  if (!(std::fabs(x) <= 1e9) || std::trunc(x) != x) {
    result.status = LevelsStatus::not_whole;
    result.offending = x;
    return false;
  }
  const auto at = std::lower_bound(result.levels.begin(), result.levels.end(), x);
  if (at != result.levels.end() && *at == x) return true;
  if (static_cast<int>(result.levels.size()) == kMaxFactorLevels) {
    result.status = LevelsStatus::too_many;
    return false;
  }
  result.levels.insert(at, x);
  return true;
}

}  // namespace

FactorLevels factor_levels(ActiveFile& active, int position) {
  FactorLevels result;
  const int nv = active.header.nv;
  if (!active.open || nv < 0 || nv > static_cast<int>(active.header.labels.size()) ||
      position < 0 || position >= nv) {
    result.status = LevelsStatus::unreadable;
    return result;
  }
  if (active.csv) {
    const std::vector<double>& values = active.csv->values;
    const auto width = static_cast<std::size_t>(nv);
    for (std::size_t at = static_cast<std::size_t>(position); at < values.size(); at += width) {
      if (!add_level(result, values[at])) break;
    }
    return result;
  }
  SystemFileHeader header;
  if (!start_pass(active, header)) {
    result.status = LevelsStatus::unreadable;
    return result;
  }
  std::vector<double> record(static_cast<std::size_t>(nv));
  std::vector<CaseText> texts(static_cast<std::size_t>(nv));
  while (read_case(active.file, header, record, texts)) {
    if (!add_level(result, record[static_cast<std::size_t>(position)])) break;
  }
  // Levels read up to damage are not the file's levels.
  if (result.status == LevelsStatus::ok && !active.file.at_end) {
    result.status = LevelsStatus::unreadable;
  }
  return result;
}

CsvUse use_csv_file(ActiveFile& active, const std::string& name, int max_variables) {
  close_active_file(active);
  CsvUse use;
  std::FILE* stream = open_for_reading(name, true);
  if (stream == nullptr) {
    use.not_found = true;
    return use;
  }
  std::string bytes;
  bool read = true;
  try {
    if (std::fseek(stream, 0, SEEK_END) == 0) {
      const long size = std::ftell(stream);
      if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    }
    std::rewind(stream);
    char buffer[1 << 16];
    for (;;) {
      const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream);
      bytes.append(buffer, n);
      if (n < sizeof buffer) break;
    }
    read = std::ferror(stream) == 0;
  } catch (const std::bad_alloc&) {
    use.read.status = CsvStatus::no_memory;
  }
  std::fclose(stream);
  use.bytes = bytes.size();
  if (use.read.status == CsvStatus::no_memory) return use;
  if (!read) {
    use.not_found = true;
    return use;
  }
  use.read = read_csv(bytes, max_variables);
  if (use.read.status != CsvStatus::ok) return use;

  CsvTable& table = use.read.table;
  const int nv = static_cast<int>(table.columns.size());
  SystemFileHeader header;
  header.nv = static_cast<std::int16_t>(nv);
  header.shape_code = 1;
  header.value_type = 2;
  header.numeric_count = nv;
  header.failed = false;
  if (nv > kLabelCapacity) header.labels.resize(static_cast<std::size_t>(nv));
  for (int c = 0; c < nv; ++c) header.labels[c] = table.columns[c].label;
  active.open = true;
  active.name = name;
  active.header = std::move(header);
  active.csv = std::move(table);
  use.read.table = CsvTable{};
  return use;
}

namespace {

// What one pass reads: the file, its header afresh and the record, which
// stands at the front of the store (and moves when the store grows).
// A comma-separated file is read in the order given, row by row.
struct Pass {
  ActiveFile& active;
  StrataData& data;
  SystemFileHeader header;
  std::vector<CaseText> texts;
  bool reading = false;
  std::span<const int> order;  // a comma-separated file's rows
  std::size_t next_row = 0;

  Pass(ActiveFile& file, StrataData& store, std::span<const int> rows = {})
      : active(file), data(store), order(rows) {
    if (active.csv) {
      reading = true;
      return;
    }
    texts.resize(static_cast<std::size_t>(file.header.nv));
    reading = start_pass(active, header);
  }
  double* record() { return data.values.data(); }
  bool next() {
    if (active.csv) {
      if (next_row == order.size()) return false;
      const auto width = active.csv->columns.size();
      const auto row =
          active.csv->values.begin() +
          static_cast<std::ptrdiff_t>(static_cast<std::size_t>(order[next_row++]) * width);
      std::copy(row, row + static_cast<std::ptrdiff_t>(width), data.values.begin());
      ++records;
      return true;
    }
    reading = reading && read_case(active.file, header, data.values, texts);
    // Saturates rather than overflow on an absurdly long file.
    if (reading && records < INT_MAX) ++records;
    return reading;
  }
  // The cases end only at the end marker; anything else is damage.
  // A CSV was read whole when it was opened.
  bool damaged() const { return !active.csv && !active.file.at_end; }
  int records = 0;
};

// A comma-separated file's strata are the stratum variable's values,
// wherever their records stand. The rows are gathered in ascending order of
// the stratum value (rows without one last, where they are only counted);
// of two response values the larger marks the cases, whichever comes
// first, so that 1 is the case of 0 and 1. Inside a stratum the first group
// comes first, each group in file order, so that a file sorted with
// controls first gives the same strata, bit for bit, as one sorted with
// cases first. False when no stratum holds two response values.
bool gather_csv_rows(const CsvTable& table, int response, int stratum, bool controls_first,
                     StrataData& data, std::vector<int>& order) {
  const std::size_t width = table.columns.size();
  const auto value = [&](int row, int column) {
    return table.values[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column)];
  };
  const auto by_stratum = [&](int a, int b) {
    const double sa = value(a, stratum);
    const double sb = value(b, stratum);
    if (is_missing(sa) || is_missing(sb)) return !is_missing(sa) && is_missing(sb);
    return sa < sb;
  };
  order.resize(static_cast<std::size_t>(table.rows));
  for (int r = 0; r < table.rows; ++r) order[static_cast<std::size_t>(r)] = r;
  std::stable_sort(order.begin(), order.end(), by_stratum);

  double current = kMissingValue;
  double first_code = 0;
  bool found = false;
  for (const int r : order) {
    const double y = value(r, response);
    const double s = value(r, stratum);
    if (is_missing(y) || is_missing(s)) continue;
    if (s != current) {
      current = s;
      first_code = y;
      continue;
    }
    if (y == first_code) continue;
    data.case_code = std::max(y, first_code);
    data.control_code = std::min(y, first_code);
    found = true;
    break;
  }
  if (!found) return false;

  const double first_group = controls_first ? data.control_code : data.case_code;
  const double second_group = controls_first ? data.case_code : data.control_code;
  const auto rank = [&](int row) {
    const double y = value(row, response);
    return y == first_group ? 0 : y == second_group ? 1 : 2;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (by_stratum(a, b)) return true;
    if (by_stratum(b, a)) return false;
    return rank(a) < rank(b);
  });
  return true;
}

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
    if (is_missing(y) || is_missing_stratum(s)) continue;
    if (s != current) {
      current = s;
      if (!runs_started.insert(s).second) values_come_back = true;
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
// are written (in large pages, where the system has them). A file whose
// size cannot be learnt reserves nothing.
// A comma-separated file in memory reserves for its rows.
std::size_t cases_in_file(ActiveFile& active) {
  if (active.csv) return static_cast<std::size_t>(active.csv->rows) + 1;
  std::FILE* stream = active.file.stream;
  if (stream == nullptr || std::fseek(stream, 0, SEEK_END) != 0) return 0;
  const long bytes = std::ftell(stream);
  if (bytes <= 0) return 0;
  const int width = active.header.value_type == 2 ? 8 : 4;
  const long per_case = static_cast<long>(active.header.numeric_count) * width +
                        static_cast<long>(active.header.character_count) * kLabelWidth;
  if (per_case <= 0) return 0;
  return static_cast<std::size_t>(bytes / per_case) + 1;
}

void reserve_store(ActiveFile& active, int nv, int nt, StrataData& data) {
  const std::size_t cases = cases_in_file(active);
  if (cases == 0) return;
  try {
    data.values.reserve(static_cast<std::size_t>(nv) + cases * nt);
    advise_large_pages(data.values.data(), data.values.capacity() * sizeof(double));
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

bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool whole_and_not_negative(double v) { return v >= 0 && v <= 0x1p53 && std::trunc(v) == v; }

// The design's values of a complete subject just added to the last
// stratum: the first subject of a stratum sets them, the others must agree.
StrataStatus add_design_values(StrataData& data, const StrataDesign& design,
                               std::span<const double> record, double y, bool new_stratum,
                               StrataOutcome& outcome) {
  const int k = data.strata - 1;
  outcome.stratum_id = data.stratum_id[k];
  if (design.counts) {
    if (!whole_and_not_negative(y)) {
      outcome.offending = y;
      return StrataStatus::count_invalid;
    }
    data.events.push_back(y);
    data.total_events += y;
  }
  if (design.weight >= 0) {
    const double w = record[static_cast<std::size_t>(design.weight)];
    if (!whole_and_not_negative(w)) {
      outcome.offending = w;
      return StrataStatus::weight_invalid;
    }
    if (new_stratum) {
      data.weight.push_back(w);
    } else if (!same_value(data.weight[k], w)) {
      outcome.offending = w;
      return StrataStatus::weight_varies;
    }
  }
  if (design.cluster >= 0) {
    const double c = record[static_cast<std::size_t>(design.cluster)];
    if (new_stratum) {
      data.cluster.push_back(c);
    } else if (!same_value(data.cluster[k], c)) {
      outcome.offending = c;
      return StrataStatus::cluster_varies;
    }
  }
  return StrataStatus::ok;
}

StrataOutcome build_strata_unguarded(ActiveFile& active, const ModelSpec& model, int stratum,
                                     bool controls_first, const Limits& limits, StrataData& data,
                                     const StrataDesign& design, StrataOutcome& outcome) {
  const int nv = active.header.nv;
  // Nothing to read, or a model that does not fit the file: treated as a
  // data set without a complete record rather than read outside the record.
  if (!active.open || nv < 0 || nv > static_cast<int>(active.header.labels.size()) ||
      !model_fits(model, nv) || stratum < 0 || stratum >= nv || design.cluster >= nv ||
      design.weight >= nv) {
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

  data.counts = design.counts;
  data.cluster.clear();
  data.weight.clear();
  data.events.clear();
  data.total_events = 0;
  std::vector<int> order;
  if (active.csv) {
    // A CSV's records are gathered by stratum value; under COUNTS only the
    // gathering is wanted, since the codes are set below.
    if (!gather_csv_rows(*active.csv, response, stratum, controls_first, data, order) &&
        !design.counts) {
      outcome.status = StrataStatus::degenerate;
      return outcome;
    }
  }
  if (design.counts) {
    // Counts have no codes to find: every day is a control, and its
    // events are kept beside it.
    data.case_code = 1;
    data.control_code = 0;
  } else if (!active.csv) {
    Pass first(active, data);
    if (!find_codes(first, response, stratum, controls_first, data, outcome.values_come_back)) {
      // A file damaged before any stratum showed both codes is damaged, not
      // degenerate: the records past the damage might have held them.
      if (first.damaged()) {
        data.records_read = first.records;
        outcome.status = StrataStatus::damaged;
        return outcome;
      }
      outcome.status = StrataStatus::degenerate;
      return outcome;
    }
  }

  // Second pass: the subjects, the strata and the terms.
  const int capacity = fixed_store ? subject_capacity(limits.values, nv, nt) : kUnlimited;
  clear_strata(active, nv, nt, data);
  double current = kMissingValue;
  Pass pass(active, data, order);
  while (pass.next()) {
    double* record = pass.record();
    data.records_read = pass.records;

    const double y = record[response];
    const double s = record[stratum];
    if (is_missing(y) || is_missing_stratum(s)) continue;
    bool complete = true;
    for (int p = 0; p < np && complete; ++p) {
      complete = !is_missing(record[model.predictors[p]]);
    }
    if (design.cluster >= 0 && is_missing(record[design.cluster])) complete = false;
    if (design.weight >= 0 && is_missing(record[design.weight])) complete = false;
    if (!complete) continue;

    // NaN equals neither code, so a NaN response is a third value.
    if (!design.counts && y != data.case_code && y != data.control_code) {
      outcome.status = StrataStatus::three_values;
      outcome.third_value = y;
      return outcome;
    }
    const bool is_case = !design.counts && y == data.case_code;
    // A predictor that is the response itself contributes 1 or 0.
    if (!design.counts) record[response] = is_case ? 1.0 : 0.0;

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
    const int strata_before = data.strata;
    outcome.status = add_subject(data, s, current, is_case, controls_first, outcome);
    if (outcome.status != StrataStatus::ok) return outcome;
    outcome.status = add_design_values(
        data, design, std::span<const double>(record, static_cast<std::size_t>(nv)), y,
        data.strata != strata_before, outcome);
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
  if (pass.damaged()) {
    outcome.status = StrataStatus::damaged;
    return outcome;
  }
  if (data.subjects == 0) {
    outcome.status = StrataStatus::empty;
    return outcome;
  }
  if (design.counts) {
    if (!(data.total_events > 0)) outcome.status = StrataStatus::no_events;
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

double weight_sum(const StrataData& data) {
  if (data.weight.empty()) return data.strata;
  double sum = 0;
  for (int i = 0; i < data.strata; ++i) sum += data.weight[static_cast<std::size_t>(i)];
  return sum;
}

StrataOutcome build_strata(ActiveFile& active, const ModelSpec& model, int stratum,
                           bool controls_first, const Limits& limits, StrataData& data,
                           const StrataDesign& design) {
  StrataOutcome outcome;
  try {
    return build_strata_unguarded(active, model, stratum, controls_first, limits, data, design,
                                  outcome);
  } catch (const std::bad_alloc&) {
    // The store is given back and left empty; the session goes on.
    data.values = std::vector<double>();
    data.stratum_id = std::vector<std::int64_t>();
    data.stratum_value = std::vector<double>();
    data.case_count = std::vector<int>();
    data.control_count = std::vector<int>();
    data.cluster = std::vector<double>();
    data.weight = std::vector<double>();
    data.events = std::vector<double>();
    data.strata = 0;
    data.subjects = 0;
    data.terms = 0;
    outcome.status = StrataStatus::no_memory;
    return outcome;
  }
}
