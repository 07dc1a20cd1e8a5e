#include "common/platform.h"

#include <dirent.h>
#include <sys/stat.h>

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

std::FILE* open_for_reading(const std::string& name, bool binary) {
  if (!usable_name(name)) return nullptr;
  std::FILE* stream = std::fopen(resolve_name(name).c_str(), binary ? "rb" : "r");
  if (stream == nullptr) return nullptr;
  // A directory opens on this system but cannot be read as a file.
  struct stat info;
  if (::fstat(::fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

std::FILE* create_or_replace(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  return std::fopen(resolve_name(name).c_str(), "wb");
}
