// Scratch folders for the tests and fuzz targets: a folder of its own under
// the system's temporary folder, made with a unique name and removed with
// everything in it when its owner goes, and files written and read there as
// bytes. Built only into test programs; the programs never use it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace scratch {

class ScratchFolder {
 public:
  // The folder is named <prefix>-XXXXXX, the X's made unique by the system.
  // Without a folder (a full or read-only temporary folder) path() is
  // empty: ok() says so, and a test asserts on it.
  explicit ScratchFolder(std::string_view prefix = "stratafit-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;  // what cannot be removed stays behind in /tmp
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // The full name of a file in the folder.
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A scratch folder that is the working directory while it lives; the
// directory before it is restored at the end.
class WorkingFolder : public ScratchFolder {
 public:
  explicit WorkingFolder(std::string_view prefix = "stratafit-test") : ScratchFolder(prefix) {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
    if (ok()) std::filesystem::current_path(path(), error);
  }
  ~WorkingFolder() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace scratch
