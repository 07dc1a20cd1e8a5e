// Fuzz target: the converter's data-file reading on arbitrary files. The
// first input byte chooses the mode (names in the file, or a typed count of
// variables), the precision and a missing code; the rest is the data file.
// The file is converted three times: through the default buffer, through a
// buffer of a few bytes (so that every line, number and Ctrl-Z run is cut
// at stretch boundaries) and from a pipe (the stream that cannot seek).
// All three must agree on every outcome and write the same system file,
// and that file must read back with the labels and the last case written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/system_file.h"
#include "common/unit.h"
#include "dcv/convert.h"
#include "dcv/data_file.h"
#include "testing/scratch_folder.h"

namespace {

std::string work_dir;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "converter fault: %s\n", what);
  std::abort();
}

struct Outcome {
  int stage = 0;  // 0 no data, 1 label error, 2 converted
  int nv = 0;
  int result = -1;
  std::vector<VariableLabel> labels;
  int comments = 0;
  std::string system_file;
  std::vector<double> last_written;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Outcome convert(const std::string& path, std::size_t buffer, std::uint8_t mode) {
  Outcome out;
  DataFile data(buffer);
  if (!data.open(path)) fail("the data file does not open");
  ConversionState state;
  reset_for_dialog(state);
  state.value_type = (mode & 0x40) ? 1 : 2;
  if (mode & 0x20) state.missing_codes.fill((mode & 0x10) ? -9.0 : 0.0);
  Unit& console = console_unit();
  if (mode & 0x80) {
    if (read_file_comments(data, state) == CommentsResult::no_data) return out;
    out.comments = state.comment_count;
    if (!read_file_labels(data, state, console)) {
      out.stage = 1;
      out.nv = state.nv;
      return out;
    }
  } else {
    state.nv = 1 + (mode & 0x0F);
  }
  out.stage = 2;
  out.nv = state.nv;
  out.labels.assign(state.labels.begin(), state.labels.begin() + state.nv);
  const std::string sys = work_dir + "/OUT.SYS";
  // A conversion stopped by a value it cannot read leaves no file, so the
  // previous run's file must not stand in for one.
  std::remove(sys.c_str());
  RecordFile file;
  if (!create_record_file(file, sys)) fail("cannot create the system file");
  out.result = static_cast<int>(convert_data(data, file, state, console));
  if (out.result == static_cast<int>(ConvertResult::write_error)) fail("write error on disk");
  if (data.is_open() || file.stream != nullptr) fail("a file is left open");
  if (out.result == static_cast<int>(ConvertResult::read_error)) {
    if (std::ifstream(sys).is_open()) fail("a conversion that failed left a file");
    return out;
  }
  out.system_file = slurp(sys);
  out.last_written.assign(state.last_written.begin(), state.last_written.begin() + state.nv);

  // The written file reads back: same labels and precision, and its last
  // case is the one reported as the last written.
  RecordFile back;
  if (!open_record_file(back, sys)) fail("the system file does not open");
  SystemFileHeader header;
  const HeaderStatus status = read_header(back, header);
  if (state.nv > kLabelCapacity) {
    // More variables than a reader of system files takes: refused as such.
    if (status != HeaderStatus::too_many_variables) fail("a wide file is not refused");
    (void)close_record_file(back);  // read only: nothing is lost on a failed close
    return out;
  }
  if (status != HeaderStatus::ok) fail("the system file header does not read");
  if (header.nv != state.nv || header.value_type != state.value_type || header.shape_code != 1)
    fail("the shape record does not match");
  for (int j = 0; j < state.nv; ++j)
    if (header.labels[j] != state.labels[j]) fail("a label does not match");
  std::vector<double> values(kLabelCapacity);
  std::vector<double> last;
  std::vector<CaseText> texts(kLabelCapacity);
  bool any = false;
  if (header.character_count != 0) fail("a label marks a character variable");
  {
    while (read_case(back, header, values, texts)) {
      any = true;
      last.assign(values.begin(), values.begin() + state.nv);
    }
    // (Single precision: the reader gives the missing value as -1.0E36
    // itself, the converter keeps its binary32 neighbour; both are the
    // same four bytes on disk.)
    for (std::size_t j = 0; any && j < last.size(); ++j) {
      double a = last[j], b = out.last_written[j];
      if (state.value_type != 2) {
        a = static_cast<float>(a);
        b = static_cast<float>(b);
      }
      if (std::memcmp(&a, &b, 8) != 0)
        fail("the last case read back differs from the last case written");
    }
  }
  (void)close_record_file(back);  // read only: nothing is lost on a failed close
  return out;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.stage == b.stage && a.nv == b.nv && a.result == b.result && a.labels == b.labels &&
         a.comments == b.comments && a.system_file == b.system_file &&
         (a.last_written.size() == b.last_written.size() &&
          (a.last_written.empty() || std::memcmp(a.last_written.data(), b.last_written.data(),
                                                 8 * a.last_written.size()) == 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The scratch folder goes when the fuzzer ends normally.
  static const scratch::ScratchFolder folder("dcv-fuzz");
  if (!folder.ok()) std::abort();
  work_dir = folder.path().string();
  // Console output goes nowhere; the fuzzer reports on standard error.
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string path = work_dir + "/IN.DAT";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  // (A buffer far larger than any fuzz input stands for the default one.)
  const Outcome whole = convert(path, std::size_t{1} << 16, mode);
  const Outcome pieces = convert(path, 2 + (size % 7), mode);
  if (!same(whole, pieces)) fail("a small buffer reads the file differently");

  // From a pipe: the bytes are written first (fuzz inputs are far smaller
  // than a pipe holds), then read through its /proc name.
  if (size - 1 < 60000) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    if (write(fds[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    close(fds[1]);
    const Outcome piped = convert("/proc/self/fd/" + std::to_string(fds[0]), 2 + (size % 5), mode);
    close(fds[0]);
    if (!same(whole, piped)) fail("a pipe reads the file differently");
  }
  return 0;
}
