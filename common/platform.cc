#include "common/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool same_ignoring_case(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
}

bool usable_name(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

bool entry_exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` whose name equals `component` ignoring case: the
// first such name in byte order. Empty when there is none.
std::string find_ignoring_case(const std::string& directory, const std::string& component) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string best;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (!same_ignoring_case(component, entry->d_name)) continue;
    std::string candidate = entry->d_name;
    if (!found || candidate < best) best = std::move(candidate);
    found = true;
  }
  ::closedir(dir);
  return best;
}

}  // namespace

std::string resolve_name(const std::string& name) {
  if (!usable_name(name) || entry_exists(name)) return name;

  // Walk the path one component at a time. Separators are kept as written;
  // only components that exist under another case are replaced.
  std::string resolved;
  bool changed = false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    std::size_t slash = name.find('/', pos);
    std::size_t end = slash == std::string::npos ? name.size() : slash;
    std::string component = name.substr(pos, end - pos);
    if (!component.empty() && component != "." && component != "..") {
      std::string directory = resolved;
      if (!entry_exists(resolved + component)) {
        std::string match = find_ignoring_case(directory, component);
        if (match.empty()) {
          // Nothing further can match: the rest stays as given, under the
          // directory found so far (so a new file lands in the directory
          // the user meant).
          return changed ? resolved + name.substr(pos) : name;
        }
        if (match != component) changed = true;
        component = match;
      }
    }
    resolved += component;
    if (slash != std::string::npos) resolved += '/';
    pos = end + (slash == std::string::npos ? 0 : 1);
  }
  return changed ? resolved : name;
}

Existence file_exists(const std::string& name) {
  if (!usable_name(name)) return Existence::failed;
  struct stat info;
  if (::stat(resolve_name(name).c_str(), &info) == 0) return Existence::yes;
  if (errno == ENOENT || errno == ENOTDIR) return Existence::no;
  return Existence::failed;
}

namespace {

// A regular file, or a device (a disk, /dev/null, /dev/full): read and
// written as files are. A pipe only where the caller reads a stream.
bool file_like(const struct stat& info, Pipes pipes = Pipes::refused) {
  if (S_ISFIFO(info.st_mode)) return pipes == Pipes::read;
  return S_ISREG(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
}

// Opens without waiting (a FIFO with no writer would hold the open until
// one came) and keeps only a file or a device: a folder or a socket cannot
// be read or written as a data file, nor a FIFO unless `pipes` allows it
// (one with no writer then reads as empty). The stream then blocks as usual.
std::FILE* open_regular(const std::string& name, int flags, const char* mode,
                        Pipes pipes = Pipes::refused) {
  if (!usable_name(name)) return nullptr;
  const int fd = ::open(resolve_name(name).c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !file_like(info, pipes) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) ::close(fd);
  return stream;
}

}  // namespace

std::FILE* open_for_reading(const std::string& name, bool binary, Pipes pipes) {
  return open_regular(name, O_RDONLY, binary ? "rb" : "r", pipes);
}

std::FILE* create_or_replace(const std::string& name) {
  // A folder, a FIFO or a socket is refused before the open could wait.
  if (!usable_name(name)) return nullptr;
  struct stat info;
  if (::stat(resolve_name(name).c_str(), &info) == 0 && !file_like(info)) return nullptr;
  return open_regular(name, O_WRONLY | O_CREAT | O_TRUNC, "wb");
}
