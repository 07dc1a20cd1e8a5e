#include "dcv/dialog.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/date_greeting.h"
#include "common/label.h"
#include "common/platform.h"
#include "common/program_options.h"
#include "common/record_format.h"
#include "common/system_file.h"
#include "dcv/free_format.h"
#include "dcv/messages.h"

namespace {

namespace msg = dcv_messages;

constexpr int kAnswerLineLength = 1024;
constexpr int kMissingCodeLength = 20;
constexpr int kLabelLength = 12;
// A file name's extension goes after the last non-blank of these columns.
constexpr int kNameColumns = 68;
// The common label's subscript has room for two digits.
constexpr int kMaxCommonLabelVariables = 99;

// The console lines as a source for the free-format reader (the number of
// variables is read by the data rules).
class ConsoleLines final : public LineSource {
 public:
  explicit ConsoleLines(Unit& in) : in_(in) {}
  bool ended() const { return ended_; }

  bool next_stretch(std::string_view& text, bool& ends_line) override {
    if (read_line(in_, kAnswerLineLength, line_) != ReadStatus::ok) {
      ended_ = true;
      return false;
    }
    text = line_;
    ends_line = true;
    return true;
  }
  void drop_rest_of_line() override {}

 private:
  Unit& in_;
  std::string line_;
  bool ended_ = false;
};

// Writes the question and reads a one-letter answer, upper-cased (a blank
// for an empty answer). Nothing at the end of the input.
std::optional<char> ask_letter(DialogIo& io, LayoutText question) {
  write_records(io.out, question);
  std::string answer;
  if (!read_answer(io.in, 1, answer)) return std::nullopt;
  return upper_char(answer[0]);
}

// The last non-blank column among 1 to 68 (1-based), 0 when there is none.
int last_name_column(const std::string& field) {
  for (int column = kNameColumns; column >= 1; --column)
    if (field[static_cast<std::size_t>(column - 1)] != ' ') return column;
  return 0;
}

std::string trimmed(const std::string& field) {
  const std::size_t last = field.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : field.substr(0, last + 1);
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// Steps of the dialog report only whether the console input went on.
enum class Step { ok, end_of_input };

Step open_data_file(DialogState& dialog, ConversionState& state, DataFile& data, DialogIo& io) {
  bool name_given = dialog.command_line;
  if (name_given) {
    dialog.quick = true;
    state.value_type = 2;
  } else {
    write_records(io.out, msg::kAskDataFile);
  }
  for (;;) {
    if (!name_given) {
      dialog.quick = false;
      if (!read_answer(io.in, kFileNameLength, dialog.file_name)) return Step::end_of_input;
      if (dialog.file_name[0] == '-') {
        dialog.file_name.erase(0, 1);
        dialog.file_name.push_back(' ');
        dialog.quick = true;
        state.value_type = 2;
      }
    }
    name_given = false;
    std::string name;
    if (dialog.quick) {
      dialog.name_end = put_data_extension(dialog.file_name);
      name = dialog.file_name.substr(0, static_cast<std::size_t>(dialog.name_end) + 4);
    } else {
      name = trimmed(dialog.file_name);
    }
    // A file that exists but cannot be read counts as one not found.
    if (file_exists(name) == Existence::yes && data.open(name)) return Step::ok;
    write_records(io.out, msg::kFileNotFound);
  }
}

Step ask_variable_count(ConversionState& state, DialogIo& io) {
  ConsoleLines lines(io.in);
  for (;;) {
    write_records(io.out, msg::kAskVariableCount, {kMaxVariables});
    // A null answer (a comma or a slash) keeps the count of the dialog before.
    double count = state.nv;
    const CaseStatus status = read_free_format(lines, &count, 1, ValueForm::integer);
    if (lines.ended()) return Step::end_of_input;
    if (status == CaseStatus::ok && count >= 1 && count <= kMaxVariables) {
      state.nv = static_cast<int>(count);
      return Step::ok;
    }
  }
}

Step ask_single_labels(ConversionState& state, DialogIo& io) {
  std::string answer;
  for (int i = 0; i < state.nv; ++i) {
    bool prompt = true;
    for (;;) {
      if (prompt) write_records(io.out, msg::kAskLabel, {i + 1});
      prompt = true;
      if (!read_answer(io.in, kLabelLength, answer)) return Step::end_of_input;
      const int n = static_cast<int>(trimmed(answer).size());
      if (n == 0) continue;
      const LabelOutcome made = make_label(std::string_view(answer).substr(0, n), LabelRule::dcv);
      if (!made.label) continue;
      state.labels[i] = *made.label;
      bool duplicate = false;
      for (int u = 0; u < i && !duplicate; ++u)
        duplicate = same_label(state.labels[u], state.labels[i]);
      if (!duplicate) break;
      write_records(io.out, msg::kDuplicateLabelReenter);
      prompt = false;  // read again without the label prompt
    }
  }
  return Step::ok;
}

Step ask_common_label(ConversionState& state, DialogIo& io) {
  std::string answer;
  VariableLabel name;
  for (;;) {
    write_records(io.out, msg::kAskCommonLabel);
    if (!read_answer(io.in, kLabelLength, answer)) return Step::end_of_input;
    const int n = static_cast<int>(trimmed(answer).size());
    if (n == 0) continue;
    // A label without a subscript of its own.
    const LabelOutcome made = make_label(std::string_view(answer).substr(0, n), LabelRule::dcv);
    if (made.label && made.name_length == n) {
      name = *made.label;
      break;
    }
  }
  for (int i = 1; i <= state.nv; ++i) {
    VariableLabel label = name;
    label[8] = '(';
    if (i < 10) {
      label[9] = static_cast<char>('0' + i);
      label[10] = ')';
    } else {
      label[9] = static_cast<char>('0' + i / 10);
      label[10] = static_cast<char>('0' + i % 10);
      label[11] = ')';
    }
    state.labels[i - 1] = label;
  }
  return Step::ok;
}

Step ask_labels(ConversionState& state, DialogIo& io) {
  for (;;) {
    const std::optional<char> letter = ask_letter(io, msg::kAskCommonLabelWanted);
    if (!letter) return Step::end_of_input;
    if (*letter == ' ' || *letter == 'N') return ask_single_labels(state, io);
    if (*letter != 'Y') continue;
    if (state.nv <= kMaxCommonLabelVariables) return ask_common_label(state, io);
    write_records(io.out, msg::kCommonLabelLimit);
  }
}

Step ask_value_type(ConversionState& state, DialogIo& io) {
  for (;;) {
    const std::optional<char> letter = ask_letter(io, msg::kAskPrecision);
    if (!letter) return Step::end_of_input;
    if (*letter == ' ' || *letter == 'D') {
      state.value_type = 2;
      return Step::ok;
    }
    if (*letter == 'S') {
      state.value_type = 1;
      return Step::ok;
    }
  }
}

Step ask_missing(ConversionState& state, DialogIo& io) {
  for (;;) {
    const std::optional<char> letter = ask_letter(io, msg::kAskMissingWanted);
    if (!letter) return Step::end_of_input;
    if (*letter == ' ' || *letter == 'N') return Step::ok;
    if (*letter == 'Y')
      return ask_missing_codes(state.nv, state, io) ? Step::ok : Step::end_of_input;
  }
}

// Names and creates the system file.
Step create_system_file(DialogState& dialog, const DataFile& data, RecordFile& system_file,
                        DialogIo& io) {
  bool derived = dialog.quick;
  std::string& field = dialog.file_name;
  for (;;) {
    int end = 0;
    if (derived) {
      end = dialog.name_end;  // the data file's name with .SYS for .DAT
    } else {
      write_records(io.out, msg::kAskSystemFile);
      if (!read_answer(io.in, kFileNameLength, field)) return Step::end_of_input;
      end = last_name_column(field);
      if (end == 0) continue;
    }
    derived = false;
    field.replace(static_cast<std::size_t>(end), 4, ".SYS");
    const std::string name = field.substr(0, static_cast<std::size_t>(end) + 4);

    const Existence exists = file_exists(name);
    if (exists == Existence::failed) continue;
    if (exists == Existence::yes) {
      // The data file being read is never replaced: its cases would be lost.
      if (same_file(resolve_name(name), data.path())) continue;
      if (!dialog.quick) {
        const std::optional<char> letter = ask_letter(io, msg::kAskOverwrite);
        if (!letter) return Step::end_of_input;
        if (*letter != 'Y') continue;
      }
    }
    if (create_record_file(system_file, name)) return Step::ok;
  }
}

void write_banner(Unit& out) { write_records(out, msg::kBanner); }

// Quit or continue: true to continue, false to quit (also at the end of input).
bool ask_continue(DialogIo& io) {
  for (;;) {
    const std::optional<char> letter = ask_letter(io, msg::kQuitOrContinue);
    if (!letter || *letter == ' ' || *letter == 'Q') return false;
    if (*letter == 'C') return true;
  }
}

}  // namespace

bool read_answer(Unit& in, int n, std::string& answer) {
  std::string line;
  if (read_line(in, kAnswerLineLength, line) != ReadStatus::ok) {
    answer.assign(static_cast<std::size_t>(n), ' ');
    return false;
  }
  const std::size_t first = line.find_first_not_of(' ');
  answer =
      first == std::string::npos ? std::string() : line.substr(first, static_cast<std::size_t>(n));
  answer.resize(static_cast<std::size_t>(n), ' ');
  return true;
}

int put_data_extension(std::string& field) {
  int end = last_name_column(field);
  if (end == 0) end = 1;
  if (field[static_cast<std::size_t>(end - 1)] == '.') --end;
  field.replace(static_cast<std::size_t>(end), 4, ".DAT");
  return end;
}

bool ask_missing_codes(int nv, ConversionState& state, DialogIo& io) {
  char kind = 0;
  while (kind == 0) {
    const std::optional<char> letter = ask_letter(io, msg::kAskMissingKind);
    if (!letter) return false;
    if (*letter == ' ' || *letter == 'C') kind = 'C';
    if (*letter == 'S') kind = 'S';
  }
  double code = 0.0;
  if (kind == 'C') {
    // Only the first 20 columns count; blanks in them are ignored.
    std::string field;
    for (;;) {
      write_records(io.out, msg::kAskCommonMissing);
      if (read_line(io.in, kMissingCodeLength, field) != ReadStatus::ok) return false;
      if (const std::optional<double> read = read_number_field(field)) {
        code = *read;
        break;
      }
      // NA and the like are not codes: the question comes again with why.
      write_records(io.out, msg::kMissingNotANumber);
    }
    for (int j = 0; j < nv; ++j) state.missing_codes[j] = code;
    return true;
  }
  std::string answer;
  for (int j = 0; j < nv; ++j) {
    for (;;) {
      write_records(io.out, msg::kAskMissing, {j + 1});
      if (!read_answer(io.in, kMissingCodeLength, answer)) return false;
      if (answer.find_first_not_of(' ') == std::string::npos) {
        state.missing_codes[j] = kMissingValue;
        break;
      }
      if (const std::optional<double> read = read_number_field(answer)) {
        state.missing_codes[j] = *read;
        break;
      }
      write_records(io.out, msg::kMissingNotANumber);
    }
  }
  return true;
}

DialogResult run_dialog(DialogState& dialog, ConversionState& state, DataFile& data,
                        RecordFile& system_file, DialogIo& io) {
  reset_for_dialog(state);
  auto end_of_input = [&] {
    data.close();
    return DialogResult::end_of_input;
  };

  if (open_data_file(dialog, state, data, io) == Step::end_of_input) return end_of_input();

  bool names_in_file = dialog.quick;
  while (!names_in_file) {
    const std::optional<char> letter = ask_letter(io, msg::kAskNamesInFile);
    if (!letter) return end_of_input();
    if (*letter == ' ' || *letter == 'Y') names_in_file = true;
    if (*letter == 'N') break;
  }

  if (names_in_file) {
    if (read_file_comments(data, state) == CommentsResult::no_data) {
      data.close();
      return DialogResult::no_data;
    }
    if (!read_file_labels(data, state, io.out)) {
      data.close();
      return DialogResult::no_conversion;
    }
  } else {
    if (ask_variable_count(state, io) == Step::end_of_input) return end_of_input();
    if (ask_labels(state, io) == Step::end_of_input) return end_of_input();
  }
  if (!dialog.quick) {
    if (ask_value_type(state, io) == Step::end_of_input) return end_of_input();
    if (ask_missing(state, io) == Step::end_of_input) return end_of_input();
  } else if (dialog.missing_code) {
    state.missing_codes.fill(*dialog.missing_code);
  }
  if (create_system_file(dialog, data, system_file, io) == Step::end_of_input)
    return end_of_input();
  return DialogResult::proceed;
}

int run_dcv(int argc, char** argv, Unit& console) {
  if (const std::optional<int> status =
          answer_program_options(argc, argv, {msg::kUsage, msg::kVersion}))
    return *status;
  DialogIo io{console, console};
  DialogState dialog;
  // dcv NAME, or dcv NAME CODE with the data's missing-value code.
  double code = 0.0;
  const bool code_given = argc == 3 && argv[2] != nullptr && read_free_value(argv[2], code);
  if ((argc == 2 || code_given) && argv[1] != nullptr && argv[1][0] != '\0') {
    dialog.command_line = true;
    dialog.file_name = std::string(argv[1]).substr(0, kFileNameLength);
    dialog.file_name.resize(kFileNameLength, ' ');
    if (code_given) dialog.missing_code = code;
  }
  if (!dialog.command_line) write_banner(console);
  write_date_greeting(console);

  // What the conversions of this run carry from one to the next.
  ConversionState state;
  DataFile data;
  RecordFile system_file;
  // A script that names the data file learns from the exit status whether
  // the system file was made; the dialog's user reads the screen.
  bool converted = false;
  for (;;) {
    const DialogResult result = run_dialog(dialog, state, data, system_file, io);
    if (result == DialogResult::proceed)
      converted = convert_data(data, system_file, state, console) == ConvertResult::done;
    if (result == DialogResult::no_data) {
      // The program ends with this line in place of the closing blank line.
      write_records(console, msg::kNoData);
      finish_terminal(console);
      return dialog.command_line ? 1 : 0;
    }
    if (result == DialogResult::end_of_input || dialog.command_line || !ask_continue(io)) break;
  }
  write_records(console, msg::kBlankLine);
  finish_terminal(console);
  return dialog.command_line && !converted ? 1 : 0;
}
