#include "common/platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <climits>

#include "common/print_pages.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

bool usable_name(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// File names

namespace {

std::string_view last_component(std::string_view name) {
#ifdef _WIN32
  const std::size_t cut = name.find_last_of("\\/:");
#else
  const std::size_t cut = name.find_last_of('/');
#endif
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace

std::string with_qualifier(const std::string& name, std::string_view qualifier) {
  const std::string_view last = last_component(name);
  bool ends_in_it = last.size() > qualifier.size();
  for (std::size_t i = 0; ends_in_it && i < qualifier.size(); ++i) {
    const char a = last[last.size() - qualifier.size() + i];
    const char b = qualifier[i];
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    ends_in_it = fold(a) == fold(b);
  }
  return ends_in_it ? name : name + std::string(qualifier);
}

bool has_ending(const std::string& name) {
  const std::string_view last = last_component(name);
  const std::size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < last.size();
}

#ifdef _WIN32

// The file system finds a name under any case itself.
std::string resolve_name(const std::string& name) { return name; }

#else

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool same_ignoring_case(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return i == a.size() && b[i] == '\0';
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

#endif

Existence file_exists(const std::string& name) {
  if (!usable_name(name)) return Existence::failed;
  struct stat info;
  if (::stat(resolve_name(name).c_str(), &info) == 0) return Existence::yes;
  if (errno == ENOENT || errno == ENOTDIR) return Existence::no;
  return Existence::failed;
}

namespace {

// The file a name writes to, and whether it is written in place (a device,
// or on POSIX a link to nothing) rather than through a new file put in its
// place; write_target gives nothing for a folder and for a name that cannot
// be used.
struct WriteTarget {
  std::string path;
  bool in_place = false;
};

}  // namespace

#ifdef _WIN32

// This system has no FIFOs; a folder opens but cannot be read as a file.
std::FILE* open_for_reading(const std::string& name, bool binary, Pipes) {
  if (!usable_name(name)) return nullptr;
  std::FILE* stream = std::fopen(resolve_name(name).c_str(), binary ? "rb" : "r");
  if (stream == nullptr) return nullptr;
  struct stat info;
  if (::fstat(::fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

namespace {

// NUL, CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9 name devices in every
// folder, whatever ending follows them (NUL.DAT is NUL).
bool reserved_device(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  base = base.substr(0, base.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (base == "NUL" || base == "CON" || base == "PRN" || base == "AUX") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

std::optional<WriteTarget> write_target(const std::string& name) {
  if (!usable_name(name)) return std::nullopt;
  WriteTarget target{resolve_name(name), false};
  struct stat info;
  if (::stat(target.path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    target.in_place = !S_ISREG(info.st_mode);
  }
  target.in_place = target.in_place || reserved_device(target.path);
  return target;
}

// A new file that did not exist, opened for writing, under `path`.
int create_new(const std::string& path) {
  return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

std::FILE* open_new_stream(int fd) { return ::_fdopen(fd, "wb"); }

bool flush_to_disk(std::FILE* stream) { return ::_commit(::_fileno(stream)) == 0; }

bool put_in_place(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int process_number() { return static_cast<int>(::GetCurrentProcessId()); }

}  // namespace

#else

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

namespace {

// A folder, a FIFO or a socket is refused before an open could wait; a
// link is followed to the file it names.
std::optional<WriteTarget> write_target(const std::string& name) {
  if (!usable_name(name)) return std::nullopt;
  WriteTarget target{resolve_name(name), false};
  struct stat info;
  if (::stat(target.path.c_str(), &info) != 0) {
    // A link to nothing is written through, as an open would.
    target.in_place = ::lstat(target.path.c_str(), &info) == 0;
    return target;
  }
  if (!file_like(info)) return std::nullopt;
  if (!S_ISREG(info.st_mode)) {
    target.in_place = true;
    return target;
  }
  if (::lstat(target.path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char* real = ::realpath(target.path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    target.path = real;
    std::free(real);
  }
  return target;
}

int create_new(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

std::FILE* open_new_stream(int fd) { return ::fdopen(fd, "wb"); }

bool flush_to_disk(std::FILE* stream) { return ::fsync(::fileno(stream)) == 0; }

bool put_in_place(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

int process_number() { return static_cast<int>(::getpid()); }

}  // namespace

#endif

#ifndef _WIN32
namespace {
// An existing file keeps its permissions when it is replaced.
void keep_mode(int fd, const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) (void)::fchmod(fd, info.st_mode & 07777);
}
}  // namespace
#endif

bool start_replacing(ReplacingFile& file, const std::string& name) {
  file = ReplacingFile{};
  const std::optional<WriteTarget> target = write_target(name);
  if (!target) return false;
  file.target = target->path;
  if (target->in_place) {
#ifdef _WIN32
    file.stream = std::fopen(target->path.c_str(), "wb");
#else
    file.stream = open_regular(target->path, O_WRONLY | O_CREAT | O_TRUNC, "wb");
#endif
    return file.stream != nullptr;
  }
  // The new file's name: the target's with a suffix no other writer uses
  // (the process and a count, then a new try while the name is taken).
  static unsigned count = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary =
        target->path + ".new" + std::to_string(process_number()) + "-" + std::to_string(count++);
    const int fd = create_new(temporary);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
#ifndef _WIN32
    keep_mode(fd, target->path);
#endif
    file.stream = open_new_stream(fd);
    if (file.stream == nullptr) {
#ifdef _WIN32
      ::_close(fd);
#else
      ::close(fd);
#endif
      std::remove(temporary.c_str());
      return false;
    }
    file.temporary = temporary;
    return true;
  }
  return false;
}

bool finish_replacing(ReplacingFile& file, WhenWriteFailed failed) {
  if (file.stream == nullptr) return false;
  bool ok = std::fflush(file.stream) == 0 && std::ferror(file.stream) == 0;
  // The bytes reach the disk before the name does, so that a crash of the
  // machine cannot leave the name on an empty file.
  if (ok && !file.temporary.empty()) ok = flush_to_disk(file.stream);
  ok = std::fclose(file.stream) == 0 && ok;
  file.stream = nullptr;
  if (!file.temporary.empty()) {
    const bool placed =
        (ok || failed == WhenWriteFailed::keep) && put_in_place(file.temporary, file.target);
    if (!placed) std::remove(file.temporary.c_str());
    ok = ok && placed;
  }
  file.temporary.clear();
  return ok;
}

void abandon_replacing(ReplacingFile& file) {
  if (file.stream != nullptr) std::fclose(file.stream);
  file.stream = nullptr;
  if (!file.temporary.empty()) std::remove(file.temporary.c_str());
  file.temporary.clear();
}

// ---------------------------------------------------------------------------
// Standard streams

#ifdef _WIN32

void prepare_standard_streams() {
  static const bool prepared = [] {
    // Typed at a console, input stays in text mode, where Ctrl+Z and Enter
    // end it, as Windows users end typed input; from a pipe or a file it is
    // read byte for byte, as on Linux (the reader drops the CR before LF).
    if (::_isatty(0) == 0) ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
    return true;
  }();
  (void)prepared;
}

bool write_standard_output(std::string_view bytes) {
  prepare_standard_streams();
  while (!bytes.empty()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX / 2));
    const int n = ::_write(1, bytes.data(), chunk);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool standard_input_is_terminal() { return ::_isatty(0) != 0; }

// Reads on Windows are never interrupted and never left non-blocking.
bool wait_for_input(std::FILE*) { return false; }

#else

void prepare_standard_streams() {
  // A screen reader that goes away (a closed pipe) must not end the
  // program in the middle of writing an output file: the write fails and
  // console output is dropped instead.
  ::signal(SIGPIPE, SIG_IGN);
}

bool write_standard_output(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output may have been left non-blocking by another
      // program: wait until it takes more instead of dropping the text.
      pollfd wait_for{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&wait_for, 1, -1) < 0 && errno != EINTR) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

bool wait_for_input(std::FILE* stream) {
  if (errno == EINTR) return true;
  pollfd wait_for{::fileno(stream), POLLIN, 0};
  return ::poll(&wait_for, 1, -1) >= 0 || errno == EINTR;
}

#endif

// ---------------------------------------------------------------------------
// The printer

#ifdef _WIN32

namespace {

// Draws the pages on the default printer in a fixed-pitch font: ten points,
// smaller when the widest line would not fit between half-inch margins.
// Pages longer than the sheet go on over the next sheets.
bool draw_pages(HDC dc, const std::vector<PrintPage>& pages) {
  const int dpi_x = ::GetDeviceCaps(dc, LOGPIXELSX);
  const int dpi_y = ::GetDeviceCaps(dc, LOGPIXELSY);
  const int margin_x = dpi_x / 2;
  const int margin_y = dpi_y / 2;
  const int usable_width = ::GetDeviceCaps(dc, HORZRES) - 2 * margin_x;
  const int usable_height = ::GetDeviceCaps(dc, VERTRES) - 2 * margin_y;
  if (dpi_x <= 0 || dpi_y <= 0 || usable_width <= 0 || usable_height <= 0) return false;

  // A fixed-pitch character is about 0.6 of its height wide.
  const int columns = static_cast<int>(std::max<std::size_t>(widest_line(pages), 80));
  const int height =
      std::max(1, std::min(dpi_y * 10 / 72, usable_width * 10 / (columns * 6) * dpi_y / dpi_x));
  HFONT font = ::CreateFontA(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FIXED_PITCH | FF_MODERN, "Courier New");
  if (font == nullptr) return false;
  HGDIOBJ before = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA metrics{};
  bool ok = ::GetTextMetricsA(dc, &metrics) != 0;
  const int line_height =
      std::max(1, static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading));
  const int lines_per_sheet = std::max(1, usable_height / line_height);

  for (std::size_t p = 0; ok && p < pages.size(); ++p) {
    const std::vector<PrintLine>& lines = pages[p].lines;
    for (std::size_t first = 0; ok && first < lines.size(); first += lines_per_sheet) {
      ok = ::StartPage(dc) > 0;
      ::SelectObject(dc, font);
      ::SetBkMode(dc, TRANSPARENT);
      const std::size_t end = std::min(lines.size(), first + lines_per_sheet);
      for (std::size_t i = first; ok && i < end; ++i) {
        const int y = margin_y + static_cast<int>(i - first) * line_height;
        for (const std::string& layer : lines[i].layers) {
          ok = ok && ::TextOutA(dc, margin_x, y, layer.data(), static_cast<int>(layer.size()));
        }
      }
      ok = ::EndPage(dc) > 0 && ok;
    }
  }
  ::SelectObject(dc, before);
  ::DeleteObject(font);
  return ok;
}

// The name of the default printer; nothing when there is none.
std::optional<std::string> default_printer() {
  DWORD size = 0;
  ::GetDefaultPrinterA(nullptr, &size);
  if (size == 0) return std::nullopt;
  std::string name(size, '\0');
  if (!::GetDefaultPrinterA(name.data(), &size)) return std::nullopt;
  name.resize(std::char_traits<char>::length(name.c_str()));
  return name;
}

bool print_text(const std::string& text) {
  const std::vector<PrintPage> pages = lay_out_pages(text);
  if (pages.empty()) return true;  // nothing to print is not a failure
  const std::optional<std::string> printer = default_printer();
  if (!printer) return false;
  HDC dc = ::CreateDCA("WINSPOOL", printer->c_str(), nullptr, nullptr);
  if (dc == nullptr) return false;
  DOCINFOA document{};
  document.cbSize = sizeof document;
  document.lpszDocName = "STRATAFIT output";
  bool ok = ::StartDocA(dc, &document) > 0;
  if (ok) {
    ok = draw_pages(dc, pages);
    if (ok)
      ok = ::EndDoc(dc) > 0;
    else
      ::AbortDoc(dc);
  }
  ::DeleteDC(dc);
  return ok;
}

}  // namespace

std::optional<PrintJob> start_print_job() {
  if (!default_printer()) return std::nullopt;
  // The records collect in a temporary file, deleted when it is closed
  // ("D"), and are printed as one job when the output is finished.
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH || ::GetTempFileNameA(folder, "SFP", 0, name) == 0)
    return std::nullopt;
  std::FILE* stream = std::fopen(name, "w+bD");
  if (stream == nullptr) {
    ::DeleteFileA(name);
    return std::nullopt;
  }
  return PrintJob{stream, -1};
}

bool finish_print_job(const PrintJob& job) {
  std::string text;
  bool ok = std::fflush(job.stream) == 0 && std::fseek(job.stream, 0, SEEK_SET) == 0;
  char buffer[1 << 14];
  std::size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, job.stream)) > 0) text.append(buffer, n);
  ok = ok && std::ferror(job.stream) == 0;
  ok = std::fclose(job.stream) == 0 && ok;
  return ok && print_text(text);
}

#else

std::optional<PrintJob> start_print_job() {
  // A spooler that stops reading must not kill the program: its write
  // fails instead and is reported. The spooler itself gets the default.
  ::signal(SIGPIPE, SIG_IGN);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The records arrive on the spooler's standard input; its own reports
  // (the job number, complaints) stay off the screen.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // A fixed argument list: nothing the user typed reaches the spooler.
  char program[] = "lp";
  char* arguments[] = {program, nullptr};
  pid_t pid = -1;
  int status = ::posix_spawnp(&pid, program, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (status != 0) {
    ::close(fds[1]);
    return std::nullopt;
  }
  std::FILE* stream = ::fdopen(fds[1], "wb");
  if (stream == nullptr) {
    ::close(fds[1]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  return PrintJob{stream, pid};
}

bool finish_print_job(const PrintJob& job) {
  bool ok = std::fclose(job.stream) == 0;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(job.spooler, &status, 0)) < 0 && errno == EINTR) {
  }
  // A spooler that did not take the job is a lost output as well.
  return ok && done == job.spooler && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

bool advise_large_pages(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The advice covers whole pages: the region's 2 MB-aligned interior.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
  if (begin == nullptr || end <= first || start + bytes < start) return false;
  return madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
#else
  (void)begin;
  (void)bytes;
  return false;
#endif
}
