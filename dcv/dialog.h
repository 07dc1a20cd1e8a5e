// The converter as the user meets it: program start and banner, the
// question-and-answer dialog that settles one conversion (file names,
// whether the names are in the data file, labels, precision, missing
// codes), and the loop that offers another conversion until the user quits.
// Quick mode (a leading "-" on the data file's name, or the name given on
// the command line) derives everything from the data file's name.
#pragma once

#include <optional>
#include <string>

#include "common/record_file.h"
#include "common/unit.h"
#include "dcv/convert.h"
#include "dcv/data_file.h"

constexpr int kFileNameLength = 72;

// Where a dialog reads its answers and writes its prompts; the program uses
// the console unit for both.
struct DialogIo {
  Unit& in;
  Unit& out;
};

struct DialogState {
  // The file name field: the data file's name, later the system file's.
  std::string file_name = std::string(kFileNameLength, ' ');
  bool command_line = false;  // started with the data file's name as its argument
  // dcv NAME CODE: every variable's missing-value code.
  std::optional<double> missing_code;
  bool quick = false;
  int name_end = 0;  // quick mode: the columns of the name before its extension
};

enum class DialogResult {
  proceed,        // both files are open: convert
  no_conversion,  // the label lines were faulty; the data file is closed
  end_of_input,   // the console input ended; every file is closed
  no_data,        // the data file holds nothing after its leading section
};

// The program: returns the exit status. --help and --version are answered
// without a dialog. With the data file's name as its argument (and, after
// it, the data's missing-value code) the status is
// 1 when no system file was completed (the file not found to the end of
// the input, faulty labels, no data, a read or write error); the dialog
// always ends with 0. Questions and messages go to `console` and answers
// come from it: the process's console, or a memory unit in the tests and
// the fuzz target.
int run_dcv(int argc, char** argv, Unit& console);

[[nodiscard]] DialogResult run_dialog(DialogState& dialog, ConversionState& state, DataFile& data,
                                      RecordFile& system_file, DialogIo& io);

// Asks for a common missing code or one per variable. False when the
// console input ended.
[[nodiscard]] bool ask_missing_codes(int nv, ConversionState& state, DialogIo& io);

// One console line, leading blanks dropped, cut or padded to n characters.
// False when the input ended.
[[nodiscard]] bool read_answer(Unit& in, int n, std::string& answer);

// Quick mode: ".DAT" after the last non-blank of columns 1 to 68 (after
// column 1 when all are blank; over a final "."). Returns the number of
// columns before the extension.
int put_data_extension(std::string& field);
