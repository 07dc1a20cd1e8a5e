/*
 * Tests the record framing end to end: records are written through create, write and close, the
 * bytes on disk are compared with the framing the header describes, and the file is read back.
 * Hand-made damaged files are then fed to the reader. Each test works in its own scratch folder.
 * load and store go around the record code, so bytes can be checked or forged directly. Reads go
 * through read_into, which asks for one destination the size of its buffer.
 */
#include "common/record_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "testing/scratch_folder.h"

namespace {

using Bytes = std::vector<unsigned char>;

class RecordFileTest : public ::testing::Test {
 protected:
  // An assert here stops the test before any file path is built from an unusable folder.
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    dir_ = folder_.path().string();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Reads the whole file as raw bytes, for comparison with an expected framing.
  Bytes load(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Binary mode writes the bytes exactly as given, so a test can plant any framing, broken or not.
  void store(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  scratch::ScratchFolder folder_{"record_file_test"};
  std::string dir_;
};

// Data bytes that include the marker and length values 0x81, 0x82 and 0x4B.
Bytes pattern_bytes(std::size_t n, unsigned seed = 0) {
  Bytes data(n);
  // The byte changes with both the index and the seed, so a shifted or misplaced segment shows as
  // a mismatch. Records of different lengths in one file also differ. With seed 0, bytes 0 and 1
  // are 0x4B and 0x52, and the sum wraps modulo 256.
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 7 + 0x4B + seed);
  return data;
}

// The buffer's size is the requested length. An empty buffer asks for nothing, so only the record
// count and the end status matter.
RecordStatus read_into(RecordFile& file, Bytes& into) {
  const RecordPart part{into.data(), into.size()};
  return read_record(file, {&part, 1});
}

TEST_F(RecordFileTest, EveryLengthOfTheFramingTable) {
  struct Row {
    std::size_t n;
    std::vector<std::pair<int, std::size_t>> segments;  // length byte, data bytes
  };
  // A record's last segment carries its own length even at 128 bytes (0x80). Only a segment
  // followed by another one is 0x81.
  const std::vector<Row> rows = {
      {0, {{0x00, 0}}},                               // empty record: 00 00
      {6, {{0x06, 6}}},                               // lead and shape records
      {12, {{0x0C, 12}}},                             // a label record
      {72, {{0x48, 72}}},                             // a comment record
      {128, {{0x80, 128}}},                           // the longest single segment
      {129, {{0x81, 128}, {0x01, 1}}},                // one byte into a second segment
      {256, {{0x81, 128}, {0x80, 128}}},              // two full segments
      {300, {{0x81, 128}, {0x81, 128}, {0x2C, 44}}},  // three segments
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    const Bytes data = pattern_bytes(row.n);
    RecordFile file;
    ASSERT_TRUE(create_record_file(file, path("t.rec")));
    EXPECT_TRUE(write_record(file, data.data(), data.size()));
    EXPECT_TRUE(close_record_file(file));

    // Start marker, then each segment framed by its length byte on both sides, then the end
    // marker. For 129 bytes this is 4B 81 <128> 81 01 <1> 01 82.
    Bytes expected = {0x4B};
    std::size_t at = 0;
    for (auto [length, count] : row.segments) {
      expected.push_back(static_cast<unsigned char>(length));
      expected.insert(expected.end(), data.begin() + at, data.begin() + at + count);
      expected.push_back(static_cast<unsigned char>(length));
      at += count;
    }
    expected.push_back(0x82);
    EXPECT_EQ(load("t.rec"), expected);

    ASSERT_TRUE(open_record_file(file, path("t.rec")));
    Bytes back(row.n);
    EXPECT_EQ(read_into(file, back), RecordStatus::ok);
    EXPECT_EQ(back, data);
    Bytes none;
    EXPECT_EQ(read_into(file, none), RecordStatus::end_of_file);
    EXPECT_EQ(read_into(file, none), RecordStatus::end_of_file);  // the end marker stays
    (void)close_record_file(file);
  }
}

TEST_F(RecordFileTest, FileWithoutRecordsIsStartAndEndMarker) {
  RecordFile file;
  ASSERT_TRUE(create_record_file(file, path("empty.rec")));
  EXPECT_TRUE(close_record_file(file));
  // Closing with no records still writes the start marker, so a reader can tell an empty file from
  // a damaged one.
  EXPECT_EQ(load("empty.rec"), (Bytes{0x4B, 0x82}));

  ASSERT_TRUE(open_record_file(file, path("empty.rec")));
  Bytes none;
  EXPECT_EQ(read_into(file, none), RecordStatus::end_of_file);
  (void)close_record_file(file);
}

TEST_F(RecordFileTest, CreateReplacesAnOldFile) {
  store("old.rec", pattern_bytes(1000));
  RecordFile file;
  ASSERT_TRUE(create_record_file(file, path("old.rec")));
  const unsigned char one = 0x82;
  EXPECT_TRUE(write_record(file, &one, 1));
  EXPECT_TRUE(close_record_file(file));
  // Nothing of the 1000 old bytes survives. The 0x82 inside the segment is data, not an end
  // marker, because the reader only looks for markers where a segment begins.
  EXPECT_EQ(load("old.rec"), (Bytes{0x4B, 0x01, 0x82, 0x01, 0x82}));
}

TEST_F(RecordFileTest, DestinationsAreFilledInOrderAndTheRestIsSkipped) {
  RecordFile file;
  ASSERT_TRUE(create_record_file(file, path("parts.rec")));
  const Bytes first = pattern_bytes(300, 1);
  const Bytes second = pattern_bytes(5, 2);
  ASSERT_TRUE(write_record(file, first.data(), first.size()));
  ASSERT_TRUE(write_record(file, second.data(), second.size()));
  ASSERT_TRUE(close_record_file(file));

  ASSERT_TRUE(open_record_file(file, path("parts.rec")));
  // 100 + 0 + 150 bytes: the parts cross the segment boundary at 128, the
  // empty part takes nothing, and the last 50 bytes are skipped.
  Bytes a(100), b, c(150);
  // Parts of 100, 0 and 150 bytes read from a 300-byte record.
  const RecordPart parts[] = {{a.data(), a.size()}, {b.data(), 0}, {c.data(), c.size()}};
  EXPECT_EQ(read_record(file, parts), RecordStatus::ok);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), first.begin()));
  EXPECT_TRUE(std::equal(c.begin(), c.end(), first.begin() + 100));
  Bytes next(5);
  EXPECT_EQ(read_into(file, next), RecordStatus::ok);
  EXPECT_EQ(next, second);
  (void)close_record_file(file);
}

TEST_F(RecordFileTest, ShortRecordIsAnErrorButTheNextRecordStillReads) {
  RecordFile file;
  ASSERT_TRUE(create_record_file(file, path("short.rec")));
  const Bytes label = pattern_bytes(12);
  const Bytes comment = pattern_bytes(72);
  ASSERT_TRUE(write_record(file, label.data(), label.size()));
  ASSERT_TRUE(write_record(file, comment.data(), comment.size()));
  ASSERT_TRUE(close_record_file(file));

  ASSERT_TRUE(open_record_file(file, path("short.rec")));
  Bytes want72(72);
  // Asking for more bytes than a record holds fails for that record only. The reader still moves
  // past it, so the next read gets the 72-byte record.
  EXPECT_EQ(read_into(file, want72), RecordStatus::error);  // a 12-byte record for 72
  EXPECT_EQ(read_into(file, want72), RecordStatus::ok);     // the 72-byte record
  EXPECT_EQ(want72, comment);
  (void)close_record_file(file);
}

TEST_F(RecordFileTest, DamagedFramingIsAnError) {
  struct Case {
    const char* what;
    Bytes bytes;
    int good_records = 0;  // records that read before the damage
  };
  // good_records counts the one-byte records that must read ok before the damage is met. Each
  // buffer asks for one byte, so those records satisfy it.
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"wrong start marker", {0x4C, 0x00, 0x00, 0x82}},
      {"only the start marker", {0x4B}},
      {"length byte 0x83", {0x4B, 0x83, 0x00, 0x83, 0x82}},
      {"length byte 0xFF", {0x4B, 0xFF, 0x82}},
      {"trailing length differs", {0x4B, 0x02, 'A', 'B', 0x03, 0x82}},
      {"file ends inside the data", {0x4B, 0x06, 1, 2, 3}},
      {"file ends before the trailing length", {0x4B, 0x02, 1, 2}},
      {"file ends after a continued segment",
       [] {
         Bytes b = {0x4B, 0x81};
         b.insert(b.end(), 128, 0x20);
         b.push_back(0x81);
         return b;
       }()},
      {"file ends where a record would begin", {0x4B, 0x01, 9, 0x01}, 1},
      // Records after an end marker were cut off from the data by it.
      {"a record after the end marker", {0x4B, 0x01, 9, 0x01, 0x82, 0x01, 8, 0x01, 0x82}, 1},
      {"one byte after the end marker", {0x4B, 0x01, 9, 0x01, 0x82, 0x00}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store("bad.rec", c.bytes);
    RecordFile file;
    ASSERT_TRUE(open_record_file(file, path("bad.rec")));
    Bytes any(1);
    // The reads before the damage must succeed, so the error is tied to the damaged spot and not
    // to the start of the file.
    for (int i = 0; i < c.good_records; ++i) EXPECT_EQ(read_into(file, any), RecordStatus::ok);
    EXPECT_EQ(read_into(file, any), RecordStatus::error);
    // A broken file stays broken: no later read finds a record in the debris.
    EXPECT_EQ(read_into(file, any), RecordStatus::error);
    (void)close_record_file(file);
  }
}

TEST_F(RecordFileTest, RewindReadsFromTheStartAgainAfterAnError) {
  // The second record opens with length 01 but closes with 02, a framing error after one good
  // record.
  store("r.rec", {0x4B, 0x01, 'A', 0x01, 0x01, 'B', 0x02, 0x82});
  RecordFile file;
  ASSERT_TRUE(open_record_file(file, path("r.rec")));
  Bytes one(1);
  EXPECT_EQ(read_into(file, one), RecordStatus::ok);
  EXPECT_EQ(one[0], 'A');
  EXPECT_EQ(read_into(file, one), RecordStatus::error);
  // Rewinding clears the error state and checks the start marker again, so the first record reads
  // as before.
  rewind_record_file(file);
  EXPECT_EQ(read_into(file, one), RecordStatus::ok);
  EXPECT_EQ(one[0], 'A');
  (void)close_record_file(file);
}

TEST_F(RecordFileTest, RecordsOfEveryLengthRoundTrip) {
  RecordFile file;
  ASSERT_TRUE(create_record_file(file, path("all.rec")));
  // Lengths 0 to 600 cross every segment boundary at 128, 256, 384 and 512, in one file. This
  // checks that each record ends exactly where the next one begins.
  for (std::size_t n = 0; n <= 600; ++n) {
    const Bytes data = pattern_bytes(n, static_cast<unsigned>(n));
    ASSERT_TRUE(write_record(file, data.data(), n));
  }
  ASSERT_TRUE(close_record_file(file));

  ASSERT_TRUE(open_record_file(file, path("all.rec")));
  for (std::size_t n = 0; n <= 600; ++n) {
    Bytes back(n);
    ASSERT_EQ(read_into(file, back), RecordStatus::ok) << n;
    ASSERT_EQ(back, pattern_bytes(n, static_cast<unsigned>(n))) << n;
  }
  Bytes none;
  EXPECT_EQ(read_into(file, none), RecordStatus::end_of_file);
  (void)close_record_file(file);
}

TEST_F(RecordFileTest, AFullDiskIsReported) {
  RecordFile file;
  // The test relies on the platform's /dev/full, which accepts an open but fails every write to
  // the disk.
  ASSERT_TRUE(create_record_file(file, "/dev/full"));
  const Bytes data = pattern_bytes(1000);
  bool all_written = true;
  // Writes are buffered: the failure shows at the latest when the buffer
  // goes to the disk, and from then on every write fails.
  for (int i = 0; i < 200 && all_written; ++i) {
    all_written = write_record(file, data.data(), data.size());
  }
  EXPECT_FALSE(all_written);
  EXPECT_TRUE(file.write_failed);
  // Once a write has failed, even a one-byte record is refused.
  EXPECT_FALSE(write_record(file, data.data(), 1));
  EXPECT_FALSE(close_record_file(file));

  // A small file whose only trouble shows when it is closed.
  ASSERT_TRUE(create_record_file(file, "/dev/full"));
  EXPECT_TRUE(write_record(file, data.data(), 10));
  EXPECT_FALSE(close_record_file(file));
  EXPECT_TRUE(file.write_failed);
}

TEST_F(RecordFileTest, MissingFileCannotBeOpened) {
  RecordFile file;
  EXPECT_FALSE(open_record_file(file, path("nothing.rec")));
  // Both a name that is absent and a directory must fail to open.
  EXPECT_FALSE(open_record_file(file, dir_));  // a directory is not a record file
  Bytes one(1);
  // A RecordFile whose open failed must report an error on read, not end_of_file.
  EXPECT_EQ(read_into(file, one), RecordStatus::error);
}

}  // namespace
