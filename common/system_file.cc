#include "common/system_file.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr int kCommentBytes = 72;
constexpr int kLeadSum = 30;
constexpr unsigned char kSingleMissing[4] = {0xCE, 0x97, 0x40, 0xFB};

std::int16_t get_int16(const unsigned char* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void put_int16(unsigned char* p, int value) {
  const auto v = static_cast<std::uint16_t>(value);
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

std::uint64_t get_le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void put_le(unsigned char* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v & 0xFF);
}

bool is_character_variable(const VariableLabel& label) { return label[8] == '$'; }

bool read_int16_triple(RecordFile& file, std::int16_t& a, std::int16_t& b, std::int16_t& c) {
  unsigned char bytes[6];
  const RecordPart part{bytes, sizeof bytes};
  if (read_record(file, {&part, 1}) != RecordStatus::ok) return false;
  a = get_int16(bytes);
  b = get_int16(bytes + 2);
  c = get_int16(bytes + 4);
  return true;
}

bool write_int16_triple(RecordFile& file, int a, int b, int c) {
  unsigned char bytes[6];
  put_int16(bytes, a);
  put_int16(bytes + 2, b);
  put_int16(bytes + 4, c);
  return write_record(file, bytes, sizeof bytes);
}

}  // namespace

HeaderStatus read_header(RecordFile& file, SystemFileHeader& header, int max_variables) {
  rewind_record_file(file);
  header.failed = true;

  std::int16_t a = 0, b = 0, c = 0;
  if (!read_int16_triple(file, a, b, c)) return HeaderStatus::unreadable;
  if (c <= 0) {
    // Normal form: the lead record, comments up to the one that begins with
    // "$", then the shape record.
    if (static_cast<int>(a) + static_cast<int>(b) > kLeadSum) return HeaderStatus::unreadable;
    unsigned char comment[kCommentBytes];
    const RecordPart part{comment, sizeof comment};
    do {
      if (read_record(file, {&part, 1}) != RecordStatus::ok) return HeaderStatus::unreadable;
    } while (comment[0] != '$');
    header.labels.assign(kLabelCapacity, blank_label());
    if (!read_int16_triple(file, a, b, c)) return HeaderStatus::unreadable;
  } else {
    // Short form: the first record is the shape record itself.
    header.labels.assign(kLabelCapacity, blank_label());
  }
  header.nv = a;
  header.shape_code = b;
  header.value_type = c;
  if (header.nv < 0) return HeaderStatus::unreadable;
  if (header.nv > max_variables) return HeaderStatus::too_many_variables;
  if (header.nv > kLabelCapacity) header.labels.resize(header.nv, blank_label());

  header.numeric_count = 0;
  header.character_count = 0;
  for (int i = 0; i < header.nv; ++i) {
    const RecordPart part{header.labels[i].data(), header.labels[i].size()};
    if (read_record(file, {&part, 1}) != RecordStatus::ok) return HeaderStatus::unreadable;
    if (is_character_variable(header.labels[i])) {
      ++header.character_count;
    } else {
      ++header.numeric_count;
    }
  }
  header.failed = false;
  return HeaderStatus::ok;
}

bool read_case(RecordFile& file, const SystemFileHeader& header, std::span<double> values,
               std::span<CaseText> texts) {
  if (header.failed || header.nv < 0 || header.nv > static_cast<int>(header.labels.size())) {
    return false;
  }
  const int nv = header.nv;
  const auto entries = static_cast<std::size_t>(nv);
  if ((!values.empty() && values.size() < entries) || (!texts.empty() && texts.size() < entries))
    return false;
  int numeric = 0;
  for (int j = 0; j < nv; ++j) numeric += is_character_variable(header.labels[j]) ? 0 : 1;
  const int character = nv - numeric;
  if (numeric != header.numeric_count || character != header.character_count) return false;

  // The record is read into buffers of its own and then spread over the
  // variables' positions, numeric values first, texts after them.
  const int width = header.value_type == 2 ? 8 : 4;
  // Kept from one case to the next: a file is read case after case.
  thread_local std::vector<unsigned char> number_buffer;
  thread_local std::vector<CaseText> string_buffer;
  if (number_buffer.size() < static_cast<std::size_t>(nv) * 8) number_buffer.resize(nv * 8);
  if (string_buffer.size() < static_cast<std::size_t>(nv)) string_buffer.resize(nv);
  unsigned char* const numbers = number_buffer.data();
  const CaseText* const strings = string_buffer.data();
  const RecordPart parts[2] = {
      {numbers, static_cast<std::size_t>(numeric * width)},
      {string_buffer.data(), static_cast<std::size_t>(character) * sizeof(CaseText)}};
  if (read_record(file, parts) != RecordStatus::ok) return false;

  int k = 0;
  int t = 0;
  for (int j = 0; j < nv; ++j) {
    if (is_character_variable(header.labels[j])) {
      if (!texts.empty()) texts[j] = strings[t];
      ++t;
      continue;
    }
    const unsigned char* p = numbers + k * width;
    ++k;
    if (values.empty()) continue;
    if (width == 8) {
      values[j] = std::bit_cast<double>(get_le(p, 8));
    } else if (std::memcmp(p, kSingleMissing, 4) == 0) {
      values[j] = kMissingValue;
    } else {
      // Every binary32 value is a binary64 value: the widening is exact.
      values[j] = std::bit_cast<float>(static_cast<std::uint32_t>(get_le(p, 4)));
    }
  }
  return true;
}

bool write_header(RecordFile& file, std::span<const std::array<char, 72>> comments,
                  std::span<const VariableLabel> labels, int value_type) {
  if (labels.size() > 32767) return false;
  const int nv = static_cast<int>(labels.size());
  if (!write_int16_triple(file, kLeadSum, 0, 0)) return false;
  for (const auto& line : comments) {
    if (!write_record(file, line.data(), line.size())) return false;
  }
  char end[kCommentBytes];
  std::memset(end, '$', sizeof end);
  if (!write_record(file, end, sizeof end)) return false;
  if (!write_int16_triple(file, nv, 1, value_type)) return false;
  for (int i = 0; i < nv; ++i) {
    if (!write_record(file, labels[i].data(), labels[i].size())) return false;
  }
  return true;
}

bool write_case(RecordFile& file, std::span<const double> values, int value_type) {
  const int nv = static_cast<int>(values.size());
  const int width = value_type == 2 ? 8 : 4;
  // One record; the buffer is reused so that large files do not allocate
  // per case.
  static thread_local std::vector<unsigned char> record;
  record.resize(static_cast<std::size_t>(nv) * width);
  for (int j = 0; j < nv; ++j) {
    unsigned char* p = record.data() + static_cast<std::size_t>(j) * width;
    if (width == 8) {
      put_le(p, std::bit_cast<std::uint64_t>(values[j]), 8);
    } else {
      // Round to nearest binary32; the nearest to -1.0E36 is CE 97 40 FB,
      // the single-precision missing value.
      put_le(p, std::bit_cast<std::uint32_t>(static_cast<float>(values[j])), 4);
    }
  }
  return write_record(file, record.data(), record.size());
}
