#include "dcv/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/record_format.h"
#include "common/system_file.h"
#include "dcv/free_format.h"
#include "dcv/messages.h"

namespace {

namespace msg = dcv_messages;

// The smallest magnitude that rounds to infinity in binary32: half a unit
// beyond the largest finite value.
constexpr double kBinary32Overflow = 0x1.ffffffp+127;

constexpr std::size_t kCommentLineLength = 80;
constexpr std::size_t kLabelLineLength = 1024;
constexpr std::size_t kSystemFileBuffer = std::size_t{1} << 20;

int digit_count(std::int64_t n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

// A layout whose Iw item is the count's field, wider when the count needs
// more columns (a count never shows as asterisks).
void write_count(Unit& console, LayoutText layout, int width, std::int64_t count) {
  const LayoutText widened = layout.with_integer_width(width, std::max(width, digit_count(count)));
  write_records(console, widened, {static_cast<long long>(count)});
}

void write_progress(Unit& console, std::int64_t counter) {
  write_count(console, msg::kProgress, 5, counter);
}

void write_read_error(Unit& console, std::int64_t counter) {
  write_count(console, msg::kReadError, 6, counter);
}

void write_write_error(Unit& console) { write_records(console, msg::kWriteError); }

// The line after " Illegal label ..." that says why.
void write_label_fault(Unit& console, LabelFault fault) {
  switch (fault) {
    case LabelFault::none:
      break;
    case LabelFault::name_too_long:
      write_records(console, msg::kLabelNameTooLong);
      break;
    case LabelFault::first_not_letter:
      write_records(console, msg::kLabelFirstNotLetter);
      break;
    case LabelFault::bad_subscript:
      write_records(console, msg::kLabelBadSubscript);
      break;
    case LabelFault::bad_character:
      write_records(console, msg::kLabelBadCharacter);
      break;
  }
}

void write_summary(Unit& console, const ConversionState& state) {
  const bool single = state.value_type != 2;
  write_records(console, msg::kLastCase);
  FieldValues labels;
  for (int j = 0; j < state.nv; ++j)
    append_chars(labels, std::string_view(state.labels[j].data(), state.labels[j].size()));
  FieldValues values(state.last_written.begin(), state.last_written.begin() + state.nv);
  if (single) {
    write_records(console, msg::kSingleLabels, labels);
    write_records(console, msg::kSingleValues, values);
  } else {
    write_records(console, msg::kDoubleLabels, labels);
    write_records(console, msg::kDoubleValues, values);
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

CommentLine comment_from(std::string_view text) {
  CommentLine line;
  line.fill(' ');
  // A comment beginning with "$" would end the comment section of the
  // system file for every reader: it moves one column to the right.
  const std::size_t shift = !text.empty() && text[0] == '$' ? 1 : 0;
  text = text.substr(0, kCommentLength - shift);
  std::copy(text.begin(), text.end(), line.begin() + shift);
  return line;
}

}  // namespace

void reset_for_dialog(ConversionState& state) {
  state.comment_count = 0;
  state.labels.fill(blank_label());
  state.missing_codes.fill(kMissingValue);
}

CommentsResult read_file_comments(DataFile& data, ConversionState& state) {
  std::string line;
  for (;;) {
    if (!data.read_line(line, kCommentLineLength)) return CommentsResult::no_data;
    line.resize(kCommentLineLength, ' ');
    const std::size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line[i] == ';') continue;  // blank or remark line
    if (line[i] != '!') {
      data.set_back();  // the first label line is read again by read_file_labels
      return CommentsResult::ok;
    }
    if (state.comment_count < kMaxComments) {
      // The text after the "!": at most 72 characters of the 80.
      const std::size_t from = i + 1;
      const std::size_t to = std::min(i + 1 + kCommentLength, kCommentLineLength);
      state.comments[state.comment_count++] =
          comment_from(std::string_view(line).substr(from, to - from));
    }
  }
}

bool read_file_labels(DataFile& data, ConversionState& state, Unit& console) {
  struct Name {
    char text[12];
    int length;
  };
  std::array<Name, kMaxVariables> names;
  state.nv = 0;
  std::string line;
  bool continued = true;
  while (continued) {
    if (!data.read_line(line, kLabelLineLength)) {
      write_records(console, msg::kLabelsCut);
      return false;
    }
    line.resize(kLabelLineLength, ' ');
    // Names past column 1023 would be lost, and one cut in the middle
    // would pass as a shorter name: such a line is refused.
    if (!is_blank(line[kLabelLineLength - 1]) || data.last_line_cut()) {
      write_count(console, msg::kLabelLineTooLong, 1, data.lines_ended());
      return false;
    }
    // The last non-blank among columns 1 to 1023.
    const std::size_t last = line.find_last_not_of(" \t", kLabelLineLength - 2);
    if (last == std::string::npos) continue;  // a blank line
    continued = line[last] == ',';
    // Names are separated by blanks, tabs and commas, as values are. A
    // name in double quotes (as a spreadsheet writes it) is taken without
    // them.
    std::size_t i = 0;
    while (i <= last) {
      if (is_blank(line[i]) || line[i] == ',') {
        ++i;
        continue;
      }
      std::size_t start = i;
      std::size_t end = i;
      if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        start = i + 1;
        end = close == std::string::npos || close > last ? last + 1 : close;
        i = end + 1;
      } else {
        while (i <= last && !is_blank(line[i]) && line[i] != ',') ++i;
        end = i;
      }
      const std::string_view text(line.data() + start, end - start);
      if (text.size() > 12) {
        write_records(console, msg::kLabelTooLong, {state.nv + 1, text});
        return false;
      }
      ++state.nv;
      if (state.nv > kMaxVariables) {
        write_records(console, msg::kTooManyVariables, {kMaxVariables});
        return false;
      }
      Name& name = names[state.nv - 1];
      std::fill(std::begin(name.text), std::end(name.text), ' ');
      name.length = static_cast<int>(text.size());
      std::copy(text.begin(), text.end(), name.text);
    }
  }

  for (int v = 0; v < state.nv; ++v) {
    Name& name = names[v];
    const LabelOutcome made = make_label(std::string_view(name.text, name.length), LabelRule::dcv);
    if (!made.label) {
      std::string shown = made.checked;
      shown.resize(kLabelWidth, ' ');
      write_records(console, msg::kIllegalLabel, {v + 1, shown});
      write_label_fault(console,
                        label_fault(std::string_view(name.text, name.length), LabelRule::dcv));
      return false;
    }
    state.labels[v] = *made.label;
    for (int u = 0; u < v; ++u) {
      if (!same_label(state.labels[u], state.labels[v])) continue;
      FieldValues values{u + 1, v + 1};
      append_chars(values, std::string_view(state.labels[v].data(), 12));
      write_records(console, msg::kDuplicateLabels, values);
      return false;
    }
  }
  return true;
}

ConvertResult convert_data(DataFile& data, RecordFile& system_file, ConversionState& state,
                           Unit& console) {
  const int nv = state.nv;
  const int value_type = state.value_type;
  // A conversion that fails leaves no file behind: a system file of the
  // cases before the fault would be read as the whole data set. An old
  // file of that name stays as it was.
  auto fail_writing = [&] {
    write_write_error(console);
    data.close();
    abandon_record_file(system_file);
    write_records(console, msg::kNoFileWritten);
    return ConvertResult::write_error;
  };

  // Case records are small: a large buffer keeps the writes to the disk few.
  // (Nothing has been written to the new file yet, so the buffer may change.)
  if (system_file.stream != nullptr && !system_file.any_written)
    std::setvbuf(system_file.stream, nullptr, _IOFBF, kSystemFileBuffer);
  if (!write_header(
          system_file,
          std::span<const CommentLine>(state.comments.data(),
                                       static_cast<std::size_t>(state.comment_count)),
          std::span<const VariableLabel>(state.labels.data(), static_cast<std::size_t>(nv)),
          value_type))
    return fail_writing();
  write_records(console, msg::kBlankLine);  // the line the progress count overwrites

  std::int64_t counter = 0;
  std::array<double, kMaxVariables> stored;
  // For the notes: the null values met; the lines the first case took,
  // whether another case took a different number, and the first line of
  // the first case that went on over a line end; the values dropped after
  // a case's last variable, and the first line that had any.
  std::int64_t nulls = 0;
  std::int64_t rounded_whole = 0;  // whole values the precision changed
  int first_case_lines = 0;
  bool shapes_differ = false;
  std::int64_t run_on_line = 0;
  std::int64_t dropped = 0;
  std::int64_t dropped_line = 0;
  // Every case on a line of its own with the same number of values, more
  // than there are names: the label line lacks names (a row name's column).
  int line_width = 0;
  bool widths_agree = true;
  // (A case of no variables would consume nothing: there are no cases then.)
  while (nv >= 1 && nv <= kMaxVariables) {
    CaseTally tally;
    CaseStatus status = read_free_format(data, state.current.data(), nv, ValueForm::real, &tally);
    if (status == CaseStatus::end_of_data && data.read_failed()) status = CaseStatus::error;
    if (status == CaseStatus::end_of_data) break;
    if (status == CaseStatus::ok) {
      for (int j = 0; j < nv; ++j) {
        const double v = state.current[j];
        const bool missing = v == state.missing_codes[j];
        stored[j] = missing ? kMissingValue : v;
        // A value binary32 cannot hold is refused like one that is not a number.
        if (!missing && value_type != 2 && std::fabs(v) >= kBinary32Overflow)
          status = CaseStatus::error;
        // Above 2^24 single precision no longer holds every whole number.
        if (!missing && value_type != 2 && std::trunc(v) == v &&
            static_cast<double>(static_cast<float>(v)) != v)
          ++rounded_whole;
      }
    }
    if (status == CaseStatus::error) {
      write_read_error(console, counter);
      // Where the reading stopped: the item that is not a number, or the
      // line of the case whose value single precision cannot hold.
      if (!tally.bad_item.empty()) {
        const std::int64_t line = data.lines_ended() + (tally.bad_line_ended ? 0 : 1);
        const LayoutText layout =
            LayoutText(msg::kNotANumber).with_integer_width(1, digit_count(line));
        write_records(console, layout,
                      {static_cast<long long>(line), "\"" + tally.bad_item + "\""});
      } else if (!data.read_failed()) {
        write_count(console, msg::kBeyondSingle, 1, data.lines_ended());
      }
      data.close();
      abandon_record_file(system_file);
      write_records(console, msg::kNoFileWritten);
      return ConvertResult::read_error;
    }
    ++counter;
    nulls += tally.nulls;
    if (value_type == 2) rounded_whole += tally.rounded_whole;
    // A case ended by a slash is meant to be short: no note on it.
    if (!tally.ended_by_slash) {
      if (counter == 1) first_case_lines = tally.lines;
      if (tally.lines != first_case_lines) shapes_differ = true;
      if (run_on_line == 0 && tally.lines > 1) run_on_line = data.lines_ended() - tally.lines + 1;
      if (tally.dropped > 0 && dropped_line == 0) dropped_line = data.lines_ended();
      dropped += tally.dropped;
      const int width = tally.lines == 1 && tally.nulls == 0 ? nv + tally.dropped : 0;
      if (counter == 1) line_width = width;
      if (width != line_width) widths_agree = false;
    }
    if (counter % 25 == 0) write_progress(console, counter);
    if (!write_case(system_file,
                    std::span<const double>(stored.data(), static_cast<std::size_t>(nv)),
                    value_type))
      return fail_writing();
    for (int j = 0; j < nv; ++j)
      state.last_written[j] =
          value_type == 2 ? stored[j] : static_cast<double>(static_cast<float>(stored[j]));
  }

  write_progress(console, counter);  // the final count overwrites the progress line
  data.close();
  // The file is closed before the summary, so that "All done" is never
  // written for a file that did not reach the disk.
  if (!close_record_file(system_file)) {
    write_write_error(console);
    return ConvertResult::write_error;
  }
  if (counter > 0) write_summary(console, state);
  if (nulls > 0) write_count(console, msg::kNullValuesNote, 1, nulls);
  if (shapes_differ && run_on_line > 0) write_count(console, msg::kRunOnNote, 1, run_on_line);
  if (widths_agree && line_width > nv) {
    write_records(console, msg::kFewerNamesNote, {std::to_string(nv), std::to_string(line_width)});
  } else if (dropped > 0) {
    write_count(console, msg::kDroppedNote, 1, dropped);
    write_count(console, msg::kDroppedFirstLine, 1, dropped_line);
  }
  if (rounded_whole > 0) {
    if (value_type == 2) {
      write_count(console, msg::kDoubleRoundedNote, 1, rounded_whole);
    } else {
      write_count(console, msg::kSingleRoundedNote, 1, rounded_whole);
    }
  }
  write_records(console, msg::kAllDone);
  return ConvertResult::done;
}
