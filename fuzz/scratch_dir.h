// The scratch folder and console plumbing of the in-process fuzz targets: a
// temporary working directory holding fixture files, standard output thrown
// away, each input typed as the whole console input of one run (every "/"
// read as "_", so no typed name can leave the folder), and whatever a run
// left beside the fixtures removed afterwards.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "testing/scratch_folder.h"

namespace scratch {

inline std::string work_dir;
inline std::set<std::string> fixtures;

// Creates the folder (removed when the fuzzer ends normally).
inline void create(const char* prefix) {
  static const ScratchFolder folder(prefix);
  if (!folder.ok()) std::abort();
  work_dir = folder.path().string();
}

inline void put_file(const std::string& name, const std::string& bytes) {
  std::FILE* f = std::fopen((work_dir + "/" + name).c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  fixtures.insert(name);
}

// Works in the folder from now on, with standard output thrown away.
inline void enter() {
  if (chdir(work_dir.c_str()) != 0) std::abort();
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
}

// Removes what a run left beside the fixtures.
inline void clean() {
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

}  // namespace scratch
