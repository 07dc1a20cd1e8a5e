// Fuzz target: STRATAFIT's command reader and dispatch on arbitrary typed
// text. Each input is the whole console input of one run of the program
// (run_stratafit in-process on a console in memory: the input is typed into
// it and what the run writes there is dropped). The working directory holds a few
// small system files and command files, so that USE, ESTIMATE, LR, SUBMIT
// and OUTPUT reach real data. The end of the input ends the run as QUIT
// does, so every input ends.
//
// Every "/" of the input is read as "_": no name the fuzzer types can leave
// the working directory, so OUTPUT writes only beside the fixtures, and
// whatever it wrote is removed after the run. PATH is emptied so that
// "OUTPUT @" cannot reach a real print spooler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "fuzz/scratch_dir.h"
#include "fuzz/session_run.h"

namespace {

void copy_fixture(const char* from, const std::string& name) {
  std::string path = std::string(SOURCE_DIR) + "/tests/golden/stratafit_fixtures/" + from;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "missing fixture %s\n", path.c_str());
    std::abort();
  }
  std::string bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  scratch::put_file(name, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch::create("stratafit-fuzz");
  // Variables S, Y, X, Z(1): five matched sets, single precision.
  copy_fixture("SMALL.SYS", "A.SYS");
  // Case, control, case in one stratum.
  copy_fixture("SEQ.SYS", "B.SYS");
  // A third response value.
  copy_fixture("THREE.SYS", "C.SYS");
  // One stratum of eleven subjects.
  copy_fixture("WIDE.SYS", "D.SYS");
  // Not a system file.
  copy_fixture("BAD.SYS", "E.SYS");
  // Two variables only.
  copy_fixture("TWO.SYS", "F.SYS");
  scratch::put_file("A.CMD", "USE A\nSTRATUM S\nMODEL Y = CONSTANT + X + Z(1)\nESTIMATE\nLR\n");
  scratch::put_file("B.CMD", "MESSAGE\nSUBMIT B\n");
  scratch::put_file("C.CMD", "USE NONE\nQUIT\n");
  scratch::put_file("D.CMD", "OUTPUT R\nSWITCH ON\nSUBMIT A\n");
  setenv("PATH", "/nonexistent", 1);
  scratch::enter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string typed(reinterpret_cast<const char*>(data), size);
  for (char& c : typed)
    if (c == '/') c = '_';
  run_typed_session(std::move(typed));
  return 0;
}
