// Fuzz target: STRATAFIT's command reader and dispatch on arbitrary typed
// text. Each input is the whole console input of one run of the program
// (run_stratafit in-process, standard input read from a file holding the
// input, standard output thrown away). The working directory holds a few
// small system files and command files, so that USE, ESTIMATE, LR, SUBMIT
// and OUTPUT reach real data. The end of the input ends the run as QUIT
// does, so every input ends.
//
// Every "/" of the input is read as "_": no name the fuzzer types can leave
// the working directory, so OUTPUT writes only beside the fixtures, and
// whatever it wrote is removed after the run. PATH is emptied so that
// "OUTPUT @" cannot reach a real print spooler.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "stratafit/session/driver.h"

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
  put_file(name, bytes);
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
  char name[] = "/tmp/stratafit-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  work_dir = name;
  // The scratch folder goes when the fuzzer ends normally.
  std::atexit([] { std::filesystem::remove_all(work_dir); });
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
  put_file("A.CMD", "USE A\nSTRATUM S\nMODEL Y = CONSTANT + X + Z(1)\nESTIMATE\nLR\n");
  put_file("B.CMD", "MESSAGE\nSUBMIT B\n");
  put_file("C.CMD", "USE NONE\nQUIT\n");
  put_file("D.CMD", "OUTPUT R\nSWITCH ON\nSUBMIT A\n");
  if (chdir(work_dir.c_str()) != 0) std::abort();
  setenv("PATH", "/nonexistent", 1);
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

  const int status = run_stratafit();
  if (status != 0) {
    std::fprintf(stderr, "STRATAFIT ended with status %d\n", status);
    std::abort();
  }
  clean();
  return 0;
}
