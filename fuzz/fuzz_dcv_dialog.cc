// Fuzz target: dcv's question-and-answer dialog on arbitrary typed answers.
// Each input is the whole console input of one run of the program (run_dcv
// in-process with no arguments, on a console in memory that types the
// input and keeps what is written). The working directory holds a few
// small data files, so that the answers reach the labels, the precision,
// the missing codes, the system file name and the conversion itself. The
// end of the input ends every question, so every input ends.
//
// Every "/" of the input is read as "_": no name the fuzzer types can leave
// the working directory, and the system files it writes are removed after
// the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dcv/dialog.h"
#include "fuzz/scratch_dir.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch::create("dcv-dialog-fuzz");
  // Names in the file: comments, a continued label line, nulls, a repeat.
  scratch::put_file("A.DAT", "! two sets\nS Y,\n X(1)\n1 1 2.5\n1 0 , \n2 1 2*7\n2 0 1e3\n");
  // Numbers only.
  scratch::put_file("B.DAT", "1 2 3\n4 5 6\n7,8\n9 /\n");
  // A faulty label line.
  scratch::put_file("C.DAT", "A A\n1 2\n");
  // Only a leading section.
  scratch::put_file("D.DAT", "! nothing\n; more\n");
  // An existing system file, to be replaced or kept.
  scratch::put_file("E.SYS", "");
  scratch::enter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string typed(reinterpret_cast<const char*>(data), size);
  for (char& c : typed)
    if (c == '/') c = '_';
  Unit console;
  open_memory_unit(console, UnitKind::terminal, typed);

  char program[] = "dcv";
  char* argv[] = {program, nullptr};
  const int status = run_dcv(1, argv, console);
  if (status != 0) {
    std::fprintf(stderr, "dcv ended with status %d\n", status);
    std::abort();
  }
  scratch::clean();
  // The fixtures are put back as they were: a run may have replaced E.SYS.
  scratch::put_file("E.SYS", "");
  return 0;
}
