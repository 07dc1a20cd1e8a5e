// Fuzz target: whole analyses built from the input. The first bytes shape a
// matched data set, written as a system file: the strata, their sizes and
// cases, and for each of three predictors how its values are drawn (small
// whole numbers, a binary exposure, whole numbers shifted far from zero,
// fractions, values now and then missing). Each byte after them picks a
// command (MODEL, FACTOR, ESTIMATE, LR, TEST, EXACT, FIRTH, LIMITS and the
// settings), and the session runs them in-process on a console in memory,
// then QUIT. Whatever the data and the order of the commands, the program
// must end, without a fault, with status 0.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/label.h"
#include "common/record_file.h"
#include "common/system_file.h"
#include "fuzz/scratch_dir.h"
#include "fuzz/session_run.h"

namespace {

// The input read a byte at a time; 0 once it is used up.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  int next() { return at < size ? data[at++] : 0; }
  bool more() const { return at < size; }
};

constexpr std::array<const char*, 24> kCommands = {
    "MODEL Y = CONSTANT + X1",
    "MODEL Y = CONSTANT + X1 + X2",
    "MODEL Y = CONSTANT + X1 + X2 + X3",
    "MODEL Y = CONSTANT + X1 + X1*X2",
    "MODEL Y = CONSTANT + X2*X3 + X3",
    "FACTOR X1",
    "FACTOR X2 X3",
    "FACTOR",
    "ESTIMATE",
    "ESTIMATE",
    "LR",
    "TEST",
    "TEST X1",
    "TEST X2 + X1*X2",
    "EXACT",
    "FIRTH",
    "LIMITS OFF",
    "LIMITS ON",
    "CONTROLS",
    "CASES",
    "LEVEL 90",
    "TOL 1E-8",
    "ERRORS CONTINUE",
    "STRATUM X1",
};

// A value of predictor kind `kind` drawn from one byte.
double draw(int kind, int b) {
  switch (kind) {
    case 0:
      return b % 3;
    case 1:
      return b % 2;
    case 2:
      return 1.0e8 + (b % 3);  // a shift that must change no figure
    case 3:
      return b / 64.0 - 2.0;
    default:
      return b % 7 == 0 ? kMissingValue : (b % 4) - 1.0;
  }
}

// S, Y, X1, X2, X3: the strata one after the other, cases before controls.
bool write_data(Bytes& in) {
  const int strata = 1 + in.next() % 6;
  std::array<int, 3> kinds{};
  for (int& kind : kinds) kind = in.next() % 5;
  const int value_type = in.next() % 4 == 0 ? 1 : 2;
  std::vector<VariableLabel> labels;
  for (const char* name : {"S", "Y", "X1", "X2", "X3"})
    labels.push_back(*make_label(name, LabelRule::dcv).label);
  RecordFile file;
  if (!create_record_file(file, "D.SYS")) return false;
  bool ok = write_header(file, {}, labels, value_type);
  for (int s = 1; s <= strata && ok; ++s) {
    const int size = 2 + in.next() % 4;
    const int cases = 1 + in.next() % (size - 1);
    for (int i = 0; i < size && ok; ++i) {
      std::array<double, 5> values = {static_cast<double>(s), i < cases ? 1.0 : 0.0};
      for (int j = 0; j < 3; ++j) values[2 + j] = draw(kinds[j], in.next());
      ok = write_case(file, values, value_type);
    }
  }
  return close_record_file(file) && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch::create("stratafit-fuzz-analysis");
  setenv("PATH", "/nonexistent", 1);
  scratch::enter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  if (!write_data(in)) std::abort();
  std::string typed = "USE D\nSTRATUM S\n";
  // A bounded session: each command is quick on data of this size.
  for (int n = 0; n < 24 && in.more(); ++n) {
    typed += kCommands[static_cast<std::size_t>(in.next()) % kCommands.size()];
    typed += '\n';
  }
  typed += "QUIT\n";
  run_typed_session(std::move(typed));
  return 0;
}
