// The active data set: USE opens a system file and keeps its header;
// build_strata reads it twice and lays the subjects out stratum by stratum.

#include "stratafit/data/strata.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <span>
#include <vector>

namespace {

bool is_missing(double value) { return value == kMissingValue; }

// The stratum variable's value truncated toward zero to a 32-bit integer.
// Values beyond the 32-bit range saturate; NaN has no integer part and
// becomes 0.
int stratum_id_of(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(t);
}

// Positions the file before its first case record. The header is read
// afresh; a file that no longer reads as it did at USE ends the pass at
// once, as any read failure does.
bool start_pass(ActiveFile& active, SystemFileHeader& header) {
  if (read_header(active.file, header) != HeaderStatus::ok) return false;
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
  const int nv = std::clamp<int>(active.header.nv, 0, kLabelCapacity);
  return std::span<const VariableLabel>(active.header.labels).first(static_cast<std::size_t>(nv));
}

UseStatus use_file(ActiveFile& active, const std::string& argument) {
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
  switch (read_header(active.file, header)) {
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

StrataOutcome build_strata(ActiveFile& active, const ModelSpec& model, int stratum,
                           bool controls_first, StrataData& data) {
  StrataOutcome outcome;
  const int nv = active.header.nv;
  // Nothing to read, or a model that does not fit the file: treated as a
  // data set without a complete record rather than read outside the record.
  if (!active.open || nv < 0 || nv > kLabelCapacity || !model_fits(model, nv) || stratum < 0 ||
      stratum >= nv) {
    outcome.status = StrataStatus::empty;
    return outcome;
  }

  const int nt = model.term_count;
  const int np = model.predictor_count;
  const int response = model.response;
  const std::vector<Term> terms = model_terms(model);
  double* const record = data.values.data();
  std::array<CaseText, kLabelCapacity> texts{};
  SystemFileHeader header;

  // First pass: the codes come from the first stratum, in file order, that
  // holds two different response values among its records with response
  // and stratum present; the value met first belongs to the first group.
  {
    bool reading = start_pass(active, header);
    double current = kMissingValue;
    double first_code = 0;
    bool found = false;
    std::set<double> runs_started;  // the stratum values met so far
    while (reading && !found) {
      if (!read_case(active.file, header, record, texts.data())) break;
      const double y = record[response];
      const double s = record[stratum];
      if (is_missing(y) || is_missing(s)) continue;
      if (s != current) {
        current = s;
        if (!std::isnan(s) && !runs_started.insert(s).second) outcome.values_come_back = true;
        first_code = y;
        continue;
      }
      if (y == first_code) continue;
      found = true;
      if (controls_first) {
        data.control_code = first_code;
        data.case_code = y;
      } else {
        data.case_code = first_code;
        data.control_code = y;
      }
    }
    if (!found) {
      outcome.status = StrataStatus::degenerate;
      return outcome;
    }
  }

  // Second pass: the subjects, the strata and the terms.
  const int capacity = subject_capacity(nv, nt);
  data.records_read = 0;
  data.subjects = 0;
  data.cases = 0;
  data.strata = 0;
  data.stratum_id.fill(0);
  data.stratum_value.fill(0);
  data.case_count.fill(0);
  data.control_count.fill(0);
  data.row_base = nv;
  data.terms = nt;
  double current = kMissingValue;
  bool reading = start_pass(active, header);
  while (reading && read_case(active.file, header, record, texts.data())) {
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

    // A stratum is a run of equal stratum values; incomplete records in
    // between were skipped above and do not interrupt it.
    bool first_of_stratum = false;
    if (s != current) {
      if (data.strata == kMaxStrata) {
        outcome.status = StrataStatus::too_many_strata;
        return outcome;
      }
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

    // The order check keeps the first group of a stratum before the other:
    // a case after a control (or, controls first, a control after a case).
    if (!first_of_stratum) {
      const bool out_of_order = controls_first ? (!is_case && data.case_count[k] > 0)
                                               : (is_case && data.control_count[k] > 0);
      if (out_of_order) {
        outcome.status = StrataStatus::out_of_sequence;
        return outcome;
      }
    }

    const int t = data.subjects - 1;  // this subject
    double* const row = record + data.row_base + t * nt;
    const std::span<const double> current(record, static_cast<std::size_t>(nv));
    for (int r = 0; r < nt; ++r) row[r] = term_value(model, terms[r], current);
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
