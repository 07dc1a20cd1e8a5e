/*
 * Tests the system-file reader and writer against the exact bytes of record files. Test bodies
 * build records with small byte helpers, frame them through the record layer with store_records or
 * write them with write_header and write_case, then reopen the file into the fixture's reader_ and
 * check read_header's status and fields before calling read_case. After a read_header that did not
 * return ok, read_case is expected to return false. DamagedFileTest builds one good file, keeps
 * the offset after each record, and feeds cut or altered copies through fmemopen to show the
 * reader stops with a status and stays inside the caller's arrays.
 */
#include "common/system_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Three values as 16-bit little-endian pairs, low byte first; a negative value keeps its
// two's-complement bytes through the masks, so -1 gives FF FF and -32768 gives 00 80.
Bytes int16s(int a, int b, int c) {
  Bytes out;
  for (int v : {a, b, c}) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A 12-byte label record as label_form builds it, so a test's label matches what the writer
// produces from the same call.
Bytes label_bytes(const char* t, int r) {
  VariableLabel l = label_form(t, r);
  return Bytes(l.begin(), l.end());
}
// A comment end record: 72 dollar signs.
Bytes dollars() { return Bytes(72, '$'); }
// A comment record padded with blanks to the required 72 bytes; longer text would be cut by the
// resize.
Bytes comment(const std::string& s) {
  Bytes b = text(s);
  b.resize(72, ' ');
  return b;
}

// The bytes of the value's bit pattern, lowest byte first, as a case record holds a binary64
// value; le_float does the same for binary32.
Bytes le_double(double v) {
  Bytes out(8);
  auto bits = std::bit_cast<std::uint64_t>(v);
  for (auto& b : out) b = static_cast<unsigned char>(bits & 0xFF), bits >>= 8;
  return out;
}
Bytes le_float(float v) {
  Bytes out(4);
  auto bits = std::bit_cast<std::uint32_t>(v);
  for (auto& b : out) b = static_cast<unsigned char>(bits & 0xFF), bits >>= 8;
  return out;
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The missing-value bytes from the format description, in file order.
const Bytes kDoubleMissing = {0xE3, 0x20, 0x79, 0xCF, 0xF9, 0x12, 0x68, 0xC7};
const Bytes kFloatMissing = {0xCE, 0x97, 0x40, 0xFB};

class SystemFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path().string();
    file_ = dir_ + "/T.SYS";
  }
  // The result is ignored, since reader_ may never have been opened in a given test.
  void TearDown() override { (void)close_record_file(reader_); }

  // The whole file as raw bytes, framing included, for comparing with the expected byte tables.
  Bytes load() const {
    std::ifstream in(file_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Writes bytes with no record framing; tests that need framed records use store_records instead.
  void store(const Bytes& bytes) const {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // A record file of the given records, framed by the record layer.
  void store_records(const std::vector<Bytes>& records) const {
    RecordFile out;
    ASSERT_TRUE(create_record_file(out, file_));
    for (const Bytes& r : records) ASSERT_TRUE(write_record(out, r.data(), r.size()));
    ASSERT_TRUE(close_record_file(out));
  }

  // Closes any earlier reader first, so a test can rewrite the file and reread it inside a loop.
  // EXPECT is used rather than ASSERT, because a gtest ASSERT cannot return from a function that
  // returns a value.
  HeaderStatus open_and_read_header() {
    (void)close_record_file(reader_);
    EXPECT_TRUE(open_record_file(reader_, file_));
    return read_header(reader_, header_);
  }

  scratch::ScratchFolder folder_{"system_file_test"};
  std::string dir_;
  std::string file_;
  RecordFile reader_;
  SystemFileHeader header_;
};

// The example file: NV = 3, no comments, two cases.
TEST_F(SystemFileTest, WriterProducesTheExactBytes) {
  const VariableLabel labels[] = {label_form("ID", 2), label_form("Y", 1), label_form("X(1)", 1)};
  const double cases[2][3] = {{1.0, 2.0, kMissingValue}, {0.5, kMissingValue, 3.0}};
  // Both precisions from the same labels and cases: value type 2 writes binary64, value type 1
  // binary32.
  for (int value_type : {2, 1}) {
    SCOPED_TRACE(value_type);
    RecordFile out;
    ASSERT_TRUE(create_record_file(out, file_));
    ASSERT_TRUE(write_header(out, {}, labels, value_type));
    for (const auto& c : cases) ASSERT_TRUE(write_case(out, c, value_type));
    ASSERT_TRUE(close_record_file(out));

    // The expected file: start byte 4B, then each record between two copies of its length (06 for
    // six bytes, 48 for 72, 0C for 12). No comments were given, so only the comment end follows
    // the lead record.
    Bytes expected =
        join({{0x4B},
              {0x06, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06},
              {0x48},
              dollars(),
              {0x48},
              {0x06, 0x03, 0x00, 0x01, 0x00, static_cast<unsigned char>(value_type), 0x00, 0x06},
              {0x0C},
              text("      ID    "),
              {0x0C},
              {0x0C},
              text("       Y    "),
              {0x0C},
              {0x0C},
              text("       X(1) "),
              {0x0C}});
    // Each case record is three 8-byte values framed by 18 (24 bytes); the binary32 branch frames
    // three 4-byte values with 0C. The file ends with 82 after the last case.
    if (value_type == 2) {
      expected = join({expected,
                       {0x18},
                       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
                       {0, 0, 0, 0, 0, 0, 0x00, 0x40},
                       kDoubleMissing,
                       {0x18},
                       {0x18},
                       {0, 0, 0, 0, 0, 0, 0xE0, 0x3F},
                       kDoubleMissing,
                       {0, 0, 0, 0, 0, 0, 0x08, 0x40},
                       {0x18},
                       {0x82}});
    } else {
      expected = join({expected,
                       {0x0C},
                       {0, 0, 0x80, 0x3F},
                       {0, 0, 0x00, 0x40},
                       kFloatMissing,
                       {0x0C},
                       {0x0C},
                       {0, 0, 0x00, 0x3F},
                       kFloatMissing,
                       {0, 0, 0x40, 0x40},
                       {0x0C},
                       {0x82}});
    }
    // The whole file is compared, framing included, for this precision.
    EXPECT_EQ(load(), expected);

    ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
    EXPECT_FALSE(header_.failed);
    EXPECT_EQ(header_.nv, 3);
    EXPECT_EQ(header_.shape_code, 1);
    EXPECT_EQ(header_.value_type, value_type);
    EXPECT_EQ(header_.numeric_count, 3);
    EXPECT_EQ(header_.character_count, 0);
    EXPECT_TRUE(same_label(header_.labels[2], labels[2]));
    // Labels past NV stay blank; header_.labels holds kLabelCapacity entries however small NV is.
    EXPECT_TRUE(same_label(header_.labels[3], blank_label()));
    double values[3];
    CaseText texts[3];
    for (int pass = 0; pass < 2; ++pass) {
      // Reading the header again goes back to the first case.
      if (pass == 1) {
        // read_header on the same open reader starts again from the first byte, so the same cases
        // are read a second time.
        ASSERT_EQ(read_header(reader_, header_), HeaderStatus::ok);
      }
      for (const auto& c : cases) {
        ASSERT_TRUE(read_case(reader_, header_, values, texts));
        for (int j = 0; j < 3; ++j) EXPECT_EQ(values[j], c[j]) << j;
      }
      // The end is reported twice in a row: a call after the end stays false.
      EXPECT_FALSE(read_case(reader_, header_, values, texts));
      EXPECT_FALSE(read_case(reader_, header_, values, texts));
    }
  }
}

TEST_F(SystemFileTest, LongCaseRecordsSpanSegments) {
  // 32 doubles are 256 bytes (81 .. 81 80 .. 80); 17 are 136 (81 .. 81 08 .. 08).
  for (int nv : {32, 17}) {
    SCOPED_TRACE(nv);
    std::vector<VariableLabel> labels(nv, label_form("V", 1));
    std::vector<double> row(nv);
    for (int j = 0; j < nv; ++j) row[j] = j * 1.25 - 3;
    RecordFile out;
    ASSERT_TRUE(create_record_file(out, file_));
    ASSERT_TRUE(write_header(out, {}, labels, 2));
    ASSERT_TRUE(write_case(out, row, 2));
    ASSERT_TRUE(close_record_file(out));

    const Bytes bytes = load();
    // The bytes before the first case: start byte, lead 6+2, comment end 72+2, shape 6+2 and each
    // label 12+2; for nv 32 that is 1 + 8 + 74 + 8 + 448 = 539.
    const std::size_t header_size = 1 + 8 + 74 + 8 + 14 * nv;
    const std::size_t n = 8 * nv;
    // Two segments add four length bytes, and the final byte is the end marker 82.
    ASSERT_EQ(bytes.size(), header_size + n + 4 + 1);
    // The first segment takes 1 + 128 + 1 bytes, so the second begins 130 bytes in. A full first
    // segment is marked 81 at both ends, the last one by its own length: 128 for nv 32, 8 for nv
    // 17.
    const std::size_t second = header_size + 130;
    EXPECT_EQ(bytes[header_size], 0x81);
    EXPECT_EQ(bytes[header_size + 129], 0x81);
    EXPECT_EQ(bytes[second], n - 128);
    EXPECT_EQ(bytes[second + 1 + n - 128], n - 128);
    EXPECT_EQ(bytes.back(), 0x82);

    ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
    std::vector<double> back(nv);
    std::vector<CaseText> texts(nv);
    ASSERT_TRUE(read_case(reader_, header_, back, texts));
    EXPECT_EQ(back, row);
  }
}

// Without lead, comment or comment end records, the shape record (2, 1, 2) comes first; its third
// value 2, above 0, tells it apart from a lead record.
TEST_F(SystemFileTest, ShortFormBeginsWithTheShapeRecord) {
  store_records({int16s(2, 1, 2), label_bytes("A", 1), label_bytes("B", 1),
                 join({le_double(4.0), le_double(-2.5)})});
  ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
  EXPECT_EQ(header_.nv, 2);
  EXPECT_EQ(header_.shape_code, 1);
  EXPECT_EQ(header_.value_type, 2);
  EXPECT_TRUE(same_label(header_.labels[1], label_form("B", 1)));
  double values[2];
  CaseText texts[2];
  ASSERT_TRUE(read_case(reader_, header_, values, texts));
  EXPECT_EQ(values[0], 4.0);
  EXPECT_EQ(values[1], -2.5);
  EXPECT_FALSE(read_case(reader_, header_, values, texts));
}

// Each row puts a candidate lead record (a, b, c) before a full header. By the rows, it is
// accepted when a + b is at most 30 in full integer arithmetic: 32767 + 32767 would wrap to -2 in
// 16 bits and pass, yet is rejected. A c below 0 keeps the record a lead record rather than a
// short-form shape record.
TEST_F(SystemFileTest, LeadRecordTest) {
  const struct {
    int a, b, c;
    bool accepted;
    const char* why;
  } rows[] = {
      {30, 0, 0, true, "the lead record dcv writes"},
      {31, 0, 0, false, "a + b above 30"},
      {20, 10, 0, true, "a + b exactly 30"},
      {20, 11, 0, false, "a + b = 31"},
      {-5, 0, -3, true, "c below 0 is the normal form too"},
      {32767, 32767, 0, false, "the sum must not wrap around in 16 bits"},
      {-32768, -32768, 0, true, "a negative sum"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    store_records({int16s(row.a, row.b, row.c), comment("a comment"), dollars(), int16s(1, 1, 2),
                   label_bytes("A", 1), le_double(7.0)});
    // A rejected lead record makes the whole header unreadable and leaves failed set.
    EXPECT_EQ(open_and_read_header(), row.accepted ? HeaderStatus::ok : HeaderStatus::unreadable);
    EXPECT_EQ(header_.failed, !row.accepted);
    if (row.accepted) {
      EXPECT_EQ(header_.nv, 1);
    }
  }
}

TEST_F(SystemFileTest, CommentSectionEndsAtTheFirstDollar) {
  // "$" further in does not end it; a longer record whose first byte is "$"
  // does, whatever follows.
  Bytes end = text("$ not all dollars");
  // A 100-byte record whose first byte is "$" ends the comments although it is neither 72 bytes
  // long nor all dollars; the comment starting " $" does not, since only the first byte is tested.
  end.resize(100, 'x');
  // Value type 1, so the single case is one 4-byte binary32 value.
  store_records({int16s(30, 0, 0), comment("first"), comment(" $second"), end, int16s(1, 1, 1),
                 label_bytes("A", 1), le_float(1.5f)});
  ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
  EXPECT_EQ(header_.nv, 1);
  EXPECT_EQ(header_.value_type, 1);
  double value;
  CaseText t;
  // Spans of exactly NV entries are long enough.
  ASSERT_TRUE(read_case(reader_, header_, std::span(&value, 1), std::span(&t, 1)));
  EXPECT_EQ(value, 1.5);
}

// Rows run from nothing but the framing to a header broken at each record in turn; only an NV
// above the limit gives too_many_variables. The 12-byte comment record is rejected although it
// begins with "$", unlike the 100-byte one above, and NV 256 with third value 1 is read as a
// short-form shape record.
TEST_F(SystemFileTest, BrokenHeadersAreUnreadable) {
  const struct {
    const char* what;
    std::vector<Bytes> records;
    HeaderStatus status;
  } rows[] = {
      {"no records at all (4B 82)", {}, HeaderStatus::unreadable},
      {"lead record too short", {{30, 0, 0, 0}}, HeaderStatus::unreadable},
      {"no comment end", {int16s(30, 0, 0), comment("x")}, HeaderStatus::unreadable},
      {"comment record of 12 bytes",
       {int16s(30, 0, 0), text("$$$$$$$$$$$$")},
       HeaderStatus::unreadable},
      {"no shape record", {int16s(30, 0, 0), dollars()}, HeaderStatus::unreadable},
      {"a label missing",
       {int16s(30, 0, 0), dollars(), int16s(2, 1, 2), label_bytes("A", 1)},
       HeaderStatus::unreadable},
      {"a label too short",
       {int16s(2, 1, 2), label_bytes("A", 1), text("B")},
       HeaderStatus::unreadable},
      {"negative NV", {int16s(30, 0, 0), dollars(), int16s(-1, 1, 2)}, HeaderStatus::unreadable},
      {"negative NV, short form", {int16s(-3, 1, 1)}, HeaderStatus::unreadable},
      {"NV above 200",
       {int16s(30, 0, 0), dollars(), int16s(201, 1, 2)},
       HeaderStatus::too_many_variables},
      {"NV 256 as dcv may write", {int16s(256, 1, 1)}, HeaderStatus::too_many_variables},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    store_records(row.records);
    // Cleared first, so the check below shows read_header sets failed itself on every kind of
    // failure.
    header_.failed = false;
    EXPECT_EQ(open_and_read_header(), row.status);
    EXPECT_TRUE(header_.failed);
    double values[kLabelCapacity];
    CaseText texts[kLabelCapacity];
    // After a failed header read_case gives false, even with arrays of the full capacity.
    EXPECT_FALSE(read_case(reader_, header_, values, texts));
    if (row.records.empty()) {
      // store_records with no records still writes the start byte 4B and the end byte 82.
      EXPECT_EQ(load(), (Bytes{0x4B, 0x82}));
    }
  }
}

// NV of exactly 200, the default limit, is accepted (201 is not), with all 200 values in one
// binary32 case record of 800 bytes.
TEST_F(SystemFileTest, TwoHundredVariablesFit) {
  std::vector<Bytes> records = {int16s(30, 0, 0), dollars(), int16s(200, 1, 1)};
  Bytes row;
  for (int j = 0; j < 200; ++j) {
    char name[8];
    const int r = std::snprintf(name, sizeof name, "V%d", j);
    records.push_back(label_bytes(name, r));
    Bytes v = le_float(static_cast<float>(j));
    row.insert(row.end(), v.begin(), v.end());
  }
  records.push_back(row);
  store_records(records);
  ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
  EXPECT_EQ(header_.numeric_count, 200);
  std::vector<double> values(200);
  std::vector<CaseText> texts(200);
  ASSERT_TRUE(read_case(reader_, header_, values, texts));
  EXPECT_EQ(values[199], 199.0);
}

TEST_F(SystemFileTest, MissingValueBothWays) {
  // Plain rounding of -1.0E36 gives the binary32 missing bytes, but widening them back does not
  // give -1.0E36, so the reader must map those bytes to kMissingValue itself.
  const float nearest = std::bit_cast<float>(std::uint32_t{0xFB4097CE});
  EXPECT_EQ(static_cast<float>(kMissingValue), nearest);   // plain rounding gives it
  EXPECT_NE(static_cast<double>(nearest), kMissingValue);  // but it is not -1.0E36

  const float tenth = 0.1f;
  // The last value differs from the missing bytes in one bit of the
  // mantissa, so it is an ordinary number.
  std::vector<Bytes> records = {int16s(4, 1, 1), label_bytes("A", 1), label_bytes("B", 1),
                                label_bytes("C", 1), label_bytes("D", 1)};
  // Flipping the lowest bit of the first, least significant byte gives 0xFB4097CF, an ordinary
  // value that is widened as it stands.
  Bytes almost = kFloatMissing;
  almost[0] ^= 1;
  records.push_back(join({kFloatMissing, le_float(1.5f), le_float(tenth), almost}));
  store_records(records);
  ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
  double values[4];
  CaseText texts[4];
  ASSERT_TRUE(read_case(reader_, header_, values, texts));
  // The fixed bytes read as exactly -1.0E36, while 0.1f widens to its binary32 value rather than
  // to 0.1: no decimal rounding is applied on reading.
  EXPECT_EQ(values[0], -1.0e36);
  EXPECT_EQ(values[1], 1.5);
  EXPECT_EQ(values[2], static_cast<double>(tenth));
  EXPECT_NE(values[2], 0.1);
  EXPECT_NE(values[3], -1.0e36);
  EXPECT_EQ(values[3], static_cast<double>(std::bit_cast<float>(std::uint32_t{0xFB4097CF})));

  // Written: both precisions carry the fixed missing bytes.
  const VariableLabel one = label_form("A", 1);
  for (int value_type : {1, 2}) {
    RecordFile out;
    ASSERT_TRUE(create_record_file(out, file_));
    ASSERT_TRUE(write_header(out, {}, std::span(&one, 1), value_type));
    ASSERT_TRUE(write_case(out, std::span(&kMissingValue, 1), value_type));
    ASSERT_TRUE(close_record_file(out));
    const Bytes bytes = load();
    // A value type 1 file must end with the four float bytes and a value type 2 file with the
    // eight double bytes, each followed by the case record's trailing length byte and the end byte
    // 82, hence the offset of 2.
    const Bytes& want = value_type == 1 ? kFloatMissing : kDoubleMissing;
    ASSERT_GT(bytes.size(), want.size() + 2);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.end() - 2 - want.size()));
    ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
    double back = 0;
    ASSERT_TRUE(read_case(reader_, header_, std::span(&back, 1), texts));
    EXPECT_EQ(back, kMissingValue);
  }
}

// The record stores the numbers first and the text last, yet read_case places them by label
// position: C's number, second in the record, lands in values[2] and B's text in texts[1].
TEST_F(SystemFileTest, CharacterVariablesGoToTheirPositions) {
  const Bytes xy = text("XY          ");
  // A, B$ and C: the record holds 1.0 and 2.0, then the text of B.
  for (int value_type : {2, 1}) {
    SCOPED_TRACE(value_type);
    const Bytes numbers = value_type == 2 ? join({le_double(1.0), le_double(2.0)})
                                          : join({le_float(1.0f), le_float(2.0f)});
    store_records({int16s(30, 0, 0), dollars(), int16s(3, 1, value_type), label_bytes("A", 1),
                   label_bytes("B$", 1), label_bytes("C", 1), join({numbers, xy})});
    ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
    EXPECT_EQ(header_.numeric_count, 2);
    EXPECT_EQ(header_.character_count, 1);
    double values[3] = {0, 0, 0};
    CaseText texts[3] = {};
    ASSERT_TRUE(read_case(reader_, header_, values, texts));
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(std::string(texts[1].begin(), texts[1].end()), "XY          ");
    EXPECT_EQ(values[2], 2.0);
  }

  // Only character variables: the record is texts alone.
  store_records({int16s(2, 1, 2), label_bytes("S$", 1), label_bytes("T$", 1),
                 join({text("first       "), text("second      ")})});
  // Short form with value type 2 but no numeric variables, so the case record is the two 12-byte
  // texts and nothing else.
  ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
  EXPECT_EQ(header_.numeric_count, 0);
  double values[2];
  CaseText texts[2];
  ASSERT_TRUE(read_case(reader_, header_, values, texts));
  EXPECT_EQ(std::string(texts[1].begin(), texts[1].end()), "second      ");
}

// Values at the edges: signed zero, a subnormal, huge and tiny magnitudes, and both signs of 1e36,
// where -1e36 equals kMissingValue.
TEST_F(SystemFileTest, WriterAndReaderRoundTrip) {
  const int nv = 7;
  std::vector<VariableLabel> labels;
  for (int j = 0; j < nv; ++j) labels.push_back(label_form("X(" + std::to_string(j) + ")", 1));
  const double rows[][nv] = {
      {0.0, -0.0, 1.0 / 3.0, 1e300, -1e-300, 4.9e-324, kMissingValue},
      {3.4028235677973366e38, 1e-45, 123456789.125, -7.0, 0.1, 1e36, -1e36},
  };
  const std::array<char, 72> comments[2] = {};
  for (int value_type : {1, 2}) {
    SCOPED_TRACE(value_type);
    RecordFile out;
    ASSERT_TRUE(create_record_file(out, file_));
    ASSERT_TRUE(write_header(out, comments, labels, value_type));
    for (const auto& row : rows) ASSERT_TRUE(write_case(out, row, value_type));
    ASSERT_TRUE(close_record_file(out));

    ASSERT_EQ(open_and_read_header(), HeaderStatus::ok);
    for (int j = 0; j < nv; ++j) EXPECT_TRUE(same_label(header_.labels[j], labels[j]));
    double back[nv];
    CaseText texts[nv];
    for (const auto& row : rows) {
      ASSERT_TRUE(read_case(reader_, header_, back, texts));
      for (int j = 0; j < nv; ++j) {
        // Value type 1 stores each value rounded to binary32, so the expected value is that
        // rounding widened again; the missing value is the exception and must come back exact. For
        // example, 4.9e-324 is too small for binary32 and is expected back as 0.
        double want = value_type == 2 ? row[j] : static_cast<double>(static_cast<float>(row[j]));
        if (row[j] == kMissingValue) want = kMissingValue;
        // Bit patterns are compared so that -0.0 must come back as -0.0, which == would not tell
        // apart from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back[j]), std::bit_cast<std::uint64_t>(want)) << j;
      }
    }
    EXPECT_FALSE(read_case(reader_, header_, back, texts));
  }
}

TEST_F(SystemFileTest, WriteFailureIsReported) {
  const VariableLabel one = label_form("A", 1);
  RecordFile out;
  // /dev/full can be opened but every write to it fails for lack of space; writes may be held in a
  // buffer, so cases are written until one reports the failure, up to 10000.
  ASSERT_TRUE(create_record_file(out, "/dev/full"));
  bool ok = write_header(out, {}, std::span(&one, 1), 2);
  const double v = 1.0;
  for (int i = 0; i < 10000 && ok; ++i) ok = write_case(out, std::span(&v, 1), 2);
  EXPECT_FALSE(ok);
  // Closing must report the failure too.
  EXPECT_FALSE(close_record_file(out));
}

// A damaged file must give a clean status: no crash, no endless loop, no
// write past the caller's arrays.
class DamagedFileTest : public SystemFileTest {
 protected:
  // 20 labels, the character variable at index 5; each case record holds 19 doubles and then one
  // 12-byte text, 164 bytes in all.
  static constexpr int kNv = 20;  // one of them a character variable
  static constexpr int kCases = 3;

  void SetUp() override {
    SystemFileTest::SetUp();
    std::vector<Bytes> records = {int16s(30, 0, 0), comment("one"), comment("two"), dollars(),
                                  int16s(kNv, 1, 2)};
    for (int j = 0; j < kNv; ++j) {
      records.push_back(j == 5 ? label_bytes("S$", 1) : label_bytes("V", 1));
    }
    for (int c = 0; c < kCases; ++c) {
      Bytes row;
      for (int j = 0; j < kNv - 1; ++j) row = join({row, le_double(c * 100 + j)});
      records.push_back(join({row, text("text        ")}));
    }
    for (const Bytes& r : records) {
      // Record ends: 1 start byte, then n bytes and two length bytes per segment.
      std::size_t segments = std::max<std::size_t>(1, (r.size() + 127) / 128);
      // Each record adds its bytes plus two length bytes per segment of up to 128, and an empty
      // record still takes one segment. For example, the 6-byte lead record ends at 1 + 6 + 2 = 9,
      // and a 164-byte case record takes two segments, 168 bytes.
      ends_.push_back((ends_.empty() ? 1 : ends_.back()) + r.size() + 2 * segments);
    }
    store_records(records);
    good_ = load();
    // After the last record only the end byte remains.
    ASSERT_EQ(good_.size(), ends_.back() + 1);
  }

  // Reads the bytes as a caller reads a file; returns the cases read, or -1
  // when the header failed. The bytes are read from memory, which keeps the
  // sweeps fast.
  int read_all(Bytes bytes) {
    (void)close_record_file(reader_);
    // reader_ is reset to a blank RecordFile and its stream set directly, so open_record_file is
    // not used here.
    reader_ = RecordFile{};
    bytes.push_back(0);  // a memory stream cannot be empty; the size below excludes it
    reader_.stream = fmemopen(bytes.data(), bytes.size() - 1, "rb");
    if (reader_.stream == nullptr) {
      ADD_FAILURE() << "fmemopen";
      // -2 keeps an fmemopen failure apart from a failed header (-1) and from any case count.
      return -2;
    }
    HeaderStatus status = read_header(reader_, header_);
    EXPECT_TRUE(status == HeaderStatus::ok || status == HeaderStatus::unreadable ||
                status == HeaderStatus::too_many_variables);
    if (status != HeaderStatus::ok) {
      EXPECT_TRUE(header_.failed);
      return -1;
    }
    EXPECT_GE(header_.nv, 0);
    EXPECT_LE(header_.nv, kLabelCapacity);
    // Arrays just as long as NV, with guards behind them.
    std::vector<double> values(header_.nv + 1, 42.0);
    std::vector<CaseText> texts(header_.nv + 1);
    texts.back().fill('#');
    int cases = 0;
    while (cases < 1000 && read_case(reader_, header_, values, texts)) ++cases;
    EXPECT_LT(cases, 1000);
    EXPECT_EQ(values.back(), 42.0);
    EXPECT_EQ(texts.back()[0], '#');
    return cases;
  }

  Bytes good_;
  std::vector<std::size_t> ends_;  // offset after each record
};

TEST_F(DamagedFileTest, EveryCut) {
  EXPECT_EQ(read_all(good_), kCases);
  // ends_ closes with the kCases case records, so the entry just before them is the end of the
  // last label record: with 25 header records and 3 cases, header_end is ends_[24].
  const std::size_t header_end = ends_[ends_.size() - 1 - kCases];
  for (std::size_t cut = 0; cut < good_.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Complete case records before the cut are read; the cut one ends the data.
    int expected = -1;
    // A cut inside the header expects -1. From the end of the labels on, the expected count is the
    // number of case records that end at or before the cut, so a cut just before the final 82
    // still expects all three cases.
    if (cut >= header_end) {
      expected = 0;
      for (int c = 0; c < kCases; ++c) expected += ends_[ends_.size() - kCases + c] <= cut;
    }
    ASSERT_EQ(read_all(Bytes(good_.begin(), good_.begin() + cut)), expected);
  }
}

TEST_F(DamagedFileTest, EveryChangedByte) {
  for (std::size_t at = 0; at < good_.size(); ++at) {
    // Each byte is set in turn to zero, "$", 7F, the framing values 80 to 83 and FF, skipping a
    // byte that already holds the value.
    for (unsigned char value : {0x00, 0x24, 0x7F, 0x80, 0x81, 0x82, 0x83, 0xFF}) {
      if (good_[at] == value) continue;
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
      Bytes bad = good_;
      bad[at] = value;
      // A changed count can turn labels into cases, never more than all
      // the records there are.
      ASSERT_LE(read_all(bad), static_cast<int>(ends_.size()));
    }
  }
}

}  // namespace
