// Fuzz target: dcv's question-and-answer dialog on arbitrary typed answers.
// Each input is the whole console input of one run of the program (run_dcv
// in-process with no arguments, standard input read from a file holding the
// input, standard output thrown away). The working directory holds a few
// small data files, so that the answers reach the labels, the precision,
// the missing codes, the system file name and the conversion itself. The
// end of the input ends every question, so every input ends.
//
// Every "/" of the input is read as "_": no name the fuzzer types can leave
// the working directory, and the system files it writes are removed after
// the run.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "dcv/dialog.h"

namespace {

std::string work_dir;
std::set<std::string> fixtures;

void put_file(const std::string& name, const std::string& bytes) {
  std::FILE* f = std::fopen((work_dir + "/" + name).c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  fixtures.insert(name);
}

// Removes what a run left beside the fixtures.
void clean() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  std::set<std::string> extra;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && !fixtures.count(name)) extra.insert(name);
  }
  closedir(dir);
  for (const std::string& name : extra) unlink(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/dcv-dialog-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  work_dir = name;
  // The scratch folder goes when the fuzzer ends normally.
  std::atexit([] { std::filesystem::remove_all(work_dir); });
  // Names in the file: comments, a continued label line, nulls, a repeat.
  put_file("A.DAT", "! two sets\nS Y,\n X(1)\n1 1 2.5\n1 0 , \n2 1 2*7\n2 0 1e3\n");
  // Numbers only.
  put_file("B.DAT", "1 2 3\n4 5 6\n7,8\n9 /\n");
  // A faulty label line.
  put_file("C.DAT", "A A\n1 2\n");
  // Only a leading section.
  put_file("D.DAT", "! nothing\n; more\n");
  // An existing system file, to be replaced or kept.
  put_file("E.SYS", "");
  if (chdir(work_dir.c_str()) != 0) std::abort();
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  for (char& c : input)
    if (c == '/') c = '_';
  const std::string path = work_dir + "/.input";
  fixtures.insert(".input");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
  if (std::freopen(path.c_str(), "rb", stdin) == nullptr) std::abort();

  char program[] = "dcv";
  char* argv[] = {program, nullptr};
  const int status = run_dcv(1, argv);
  if (status != 0) {
    std::fprintf(stderr, "dcv ended with status %d\n", status);
    std::abort();
  }
  clean();
  // The fixtures are put back as they were: a run may have replaced E.SYS.
  put_file("E.SYS", "");
  return 0;
}
