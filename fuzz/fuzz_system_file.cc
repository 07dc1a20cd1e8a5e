// Fuzz target: the system-file reader on arbitrary bytes. The bytes are the
// whole file; read_header and then read_case until it fails, and every
// outcome is checked against a small decoder written here from the byte
// layout (record framing, header records, case records), so that a file
// read wrongly is found as surely as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/record_file.h"
#include "common/system_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The records of the file in order, and how the framing ended after them.
struct Framing {
  std::vector<Bytes> records;
  bool end_marker = false;  // false: damage (or no start marker) after the last record
};

Framing decode_framing(const std::uint8_t* data, std::size_t size) {
  Framing out;
  if (size == 0 || data[0] != 0x4B) return out;
  std::size_t at = 1;
  Bytes record;
  for (;;) {
    if (at >= size) return out;
    const unsigned length = data[at++];
    if (length == 0x82) {
      out.end_marker = true;
      return out;
    }
    if (length > 0x82) return out;
    const std::size_t n = length == 0x81 ? 128 : length;
    if (size - at < n + 1) return out;
    record.insert(record.end(), data + at, data + at + n);
    at += n;
    if (data[at++] != length) return out;
    if (length != 0x81) {
      out.records.push_back(record);
      record.clear();
    }
  }
}

std::int16_t int16_at(const Bytes& r, std::size_t i) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(r[i] | (r[i + 1] << 8)));
}

struct Expected {
  HeaderStatus status = HeaderStatus::unreadable;
  std::int16_t nv = 0, shape = 0, type = 0;
  std::size_t first_case = 0;  // index of the first case record
};

Expected decode_header(const Framing& f) {
  Expected e;
  std::size_t i = 0;
  auto next = [&](std::size_t need) -> const Bytes* {
    if (i >= f.records.size() || f.records[i].size() < need) return nullptr;
    return &f.records[i++];
  };
  const Bytes* first = next(6);
  if (first == nullptr) return e;
  std::int16_t a = int16_at(*first, 0), b = int16_at(*first, 2), c = int16_at(*first, 4);
  if (c <= 0) {
    if (a + b > 30) return e;
    for (;;) {
      const Bytes* comment = next(72);
      if (comment == nullptr) return e;
      if ((*comment)[0] == '$') break;
    }
    const Bytes* shape = next(6);
    if (shape == nullptr) return e;
    a = int16_at(*shape, 0), b = int16_at(*shape, 2), c = int16_at(*shape, 4);
  }
  e.nv = a, e.shape = b, e.type = c;
  if (a < 0) return e;
  if (a > 200) {
    e.status = HeaderStatus::too_many_variables;
    return e;
  }
  for (int v = 0; v < a; ++v)
    if (next(12) == nullptr) return e;
  e.status = HeaderStatus::ok;
  e.first_case = i;
  return e;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "system file reader disagrees with the byte layout: %s\n", what);
  std::abort();
}

void check(const std::uint8_t* data, std::size_t size) {
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (stream == nullptr) return;  // an empty buffer on an older C library
  RecordFile file;
  file.stream = stream;

  const Framing framing = decode_framing(data, size);
  const Expected expected = decode_header(framing);

  SystemFileHeader header;
  const HeaderStatus status = read_header(file, header);
  if (status != expected.status) fail("header status");
  if (status == HeaderStatus::ok) {
    if (header.nv != expected.nv || header.shape_code != expected.shape ||
        header.value_type != expected.type)
      fail("shape record");
    if (header.numeric_count + header.character_count != header.nv) fail("variable counts");
    for (int v = 0; v < header.nv; ++v)
      if (std::memcmp(header.labels[v].data(),
                      framing.records[expected.first_case - header.nv + v].data(), 12) != 0)
        fail("label");
  }

  // Reading the header again (as each pass of ESTIMATE does) gives the same.
  SystemFileHeader again;
  if (read_header(file, again) != status) fail("second header read");

  std::vector<double> values(kLabelCapacity);
  std::vector<CaseText> texts(kLabelCapacity);
  std::size_t record = expected.first_case;
  const int width = header.value_type == 2 ? 8 : 4;
  const std::size_t need =
      static_cast<std::size_t>(header.numeric_count * width + header.character_count * 12);
  for (int n = 0; n < 100000; ++n) {
    const bool read = read_case(file, again, values, texts);
    const bool want = status == HeaderStatus::ok && record < framing.records.size() &&
                      framing.records[record].size() >= need;
    if (read != want) fail("case read");
    if (!read) break;
    const Bytes& r = framing.records[record++];
    std::size_t k = 0, t = static_cast<std::size_t>(header.numeric_count) * width;
    for (int v = 0; v < header.nv; ++v) {
      if (header.labels[v][8] == '$') {
        if (std::memcmp(texts[v].data(), r.data() + t, 12) != 0) fail("text value");
        t += 12;
        continue;
      }
      double want_value;
      if (width == 8) {
        std::memcpy(&want_value, r.data() + k, 8);
      } else {
        static const unsigned char missing[4] = {0xCE, 0x97, 0x40, 0xFB};
        float f;
        std::memcpy(&f, r.data() + k, 4);
        want_value = std::memcmp(r.data() + k, missing, 4) == 0 ? kMissingValue : f;
      }
      k += width;
      if (std::memcmp(&want_value, &values[v], 8) != 0) fail("numeric value");
    }
  }
  std::fclose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(data, size);
  return 0;
}
