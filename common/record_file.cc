#include "common/record_file.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/platform.h"

namespace {

constexpr int kStartMarker = 0x4B;
constexpr int kEndMarker = 0x82;
constexpr int kContinued = 0x81;
constexpr std::size_t kSegmentBytes = 128;

// Reads exactly n bytes into `to` (or discards them when `to` is null).
bool read_bytes(std::FILE* stream, unsigned char* to, std::size_t n) {
  if (to != nullptr) return std::fread(to, 1, n, stream) == n;
  std::array<unsigned char, kSegmentBytes> scratch;
  while (n > 0) {
    std::size_t chunk = std::min(n, scratch.size());
    if (std::fread(scratch.data(), 1, chunk, stream) != chunk) return false;
    n -= chunk;
  }
  return true;
}

bool put_bytes(RecordFile& file, const void* data, std::size_t n) {
  if (n > 0 && std::fwrite(data, 1, n, file.stream) != n) file.write_failed = true;
  return !file.write_failed;
}

}  // namespace

bool open_record_file(RecordFile& file, const std::string& name) {
  file = RecordFile{};
  file.stream = open_for_reading(name, true);
  return file.stream != nullptr;
}

void rewind_record_file(RecordFile& file) {
  if (file.stream == nullptr || file.writing) return;
  // A stream that cannot seek stays where it is; its start marker check
  // then fails, so nothing is read twice by mistake.
  file.read_failed = std::fseek(file.stream, 0, SEEK_SET) != 0;
  std::clearerr(file.stream);
  file.at_start = true;
  file.at_end = false;
}

RecordStatus read_record(RecordFile& file, std::span<const RecordPart> parts) {
  if (file.stream == nullptr || file.writing || file.read_failed) return RecordStatus::error;
  auto fail = [&file] {
    file.read_failed = true;
    return RecordStatus::error;
  };

  if (file.at_start) {
    if (std::getc(file.stream) != kStartMarker) return fail();
    file.at_start = false;
  }
  // Every read after the end marker sees it again.
  if (file.at_end) return RecordStatus::end_of_file;

  std::size_t part = 0;    // the destination being filled
  std::size_t filled = 0;  // bytes already in parts[part]
  for (;;) {
    const int length = std::getc(file.stream);
    if (length == EOF) return fail();
    if (length == kEndMarker) {
      // The marker ends the file: a byte after it means records were
      // overwritten or a marker was written into the middle of the data,
      // and the cases before it are not the whole file.
      if (std::getc(file.stream) != EOF || std::ferror(file.stream)) return fail();
      file.at_end = true;
      return RecordStatus::end_of_file;
    }
    if (length > kEndMarker) return fail();
    std::size_t remaining = length == kContinued ? kSegmentBytes : static_cast<std::size_t>(length);

    // The segment's bytes go to the destinations in order; what the list
    // does not ask for is read and dropped.
    while (remaining > 0) {
      while (part < parts.size() && filled == parts[part].size) {
        ++part;
        filled = 0;
      }
      if (part == parts.size()) {
        if (!read_bytes(file.stream, nullptr, remaining)) return fail();
        break;
      }
      std::size_t chunk = std::min(remaining, parts[part].size - filled);
      auto* to = static_cast<unsigned char*>(parts[part].data) + filled;
      if (!read_bytes(file.stream, to, chunk)) return fail();
      filled += chunk;
      remaining -= chunk;
    }

    if (std::getc(file.stream) != length) return fail();
    if (length == kContinued) continue;

    // The record has ended: every destination must be full.
    while (part < parts.size() && filled == parts[part].size) {
      ++part;
      filled = 0;
    }
    return part == parts.size() ? RecordStatus::ok : RecordStatus::error;
  }
}

bool create_record_file(RecordFile& file, const std::string& name) {
  file = RecordFile{};
  file.writing = true;
  if (!start_replacing(file.replacing, name)) return false;
  file.stream = file.replacing.stream;
  return true;
}

bool write_record(RecordFile& file, const void* data, std::size_t n) {
  if (file.stream == nullptr || !file.writing) return false;
  if (file.write_failed) return false;
  if (n > 0 && data == nullptr) return false;

  // The framed record is assembled in blocks so that the stream sees few,
  // large writes.
  std::array<unsigned char, 32 * (kSegmentBytes + 2) + 1> block;
  std::size_t used = 0;
  if (!file.any_written) {
    block[used++] = kStartMarker;
    file.any_written = true;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t r = n;
  for (;;) {
    const bool continued = r > kSegmentBytes;
    const std::size_t count = continued ? kSegmentBytes : r;
    const auto length = static_cast<unsigned char>(continued ? kContinued : count);
    if (used + count + 2 > block.size()) {
      if (!put_bytes(file, block.data(), used)) return false;
      used = 0;
    }
    block[used++] = length;
    std::copy_n(p, count, block.data() + used);
    used += count;
    block[used++] = length;
    if (!continued) break;
    p += count;
    r -= count;
  }
  if (put_bytes(file, block.data(), used) && std::ferror(file.stream)) file.write_failed = true;
  return !file.write_failed;
}

bool close_record_file(RecordFile& file) {
  if (file.stream == nullptr) return !file.write_failed;
  if (file.writing) {
    unsigned char tail[2];
    std::size_t used = 0;
    if (!file.any_written) tail[used++] = kStartMarker;
    tail[used++] = kEndMarker;
    put_bytes(file, tail, used);
    if (file.write_failed) {
      abandon_replacing(file.replacing);
    } else if (!finish_replacing(file.replacing)) {
      file.write_failed = true;
    }
    file.stream = nullptr;
    return !file.write_failed;
  }
  // A file that was only read has nothing to lose in its close.
  std::fclose(file.stream);
  file.stream = nullptr;
  return true;
}

void abandon_record_file(RecordFile& file) {
  if (file.writing) {
    abandon_replacing(file.replacing);
  } else if (file.stream != nullptr) {
    std::fclose(file.stream);
  }
  file.stream = nullptr;
}
