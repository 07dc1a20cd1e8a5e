// Record files: the framing under system files. Bytes on disk:
//
//   4B                      start marker, the first byte of the file
//   segment ...             the records, one or more segments each
//   82                      end marker
//
// A segment is a length byte L, the data bytes, and L again. L = 81 is a
// continued segment of exactly 128 data bytes (the record goes on in the
// next segment); L = 00..80 is a record's last segment with L data bytes.
// A record of n bytes is max(1, ceil(n/128)) segments, so an empty record
// is 00 00 and a record of 129 bytes is 81 <128 bytes> 81 01 <1 byte> 01.
// 82 where a segment would begin is the end marker; 83..FF never stand
// there and are read as an error, as is a file that ends inside a record
// and a file with any byte after its end marker.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

#include "common/platform.h"

struct RecordFile {
  std::FILE* stream = nullptr;
  bool writing = false;
  bool at_start = true;       // reading: the next read checks the start marker
  bool any_written = false;   // writing: the start marker has been written
  bool write_failed = false;  // writing: a write to the disk failed
  bool read_failed = false;   // reading: a framing error; reads fail until a rewind
  bool at_end = false;        // reading: the end marker was reached (the file is whole)
  ReplacingFile replacing;    // writing: the new file, in the target's place once closed
};

enum class RecordStatus { ok, end_of_file, error };

// One destination of a record read: n bytes into data.
struct RecordPart {
  void* data;
  std::size_t size;
};

[[nodiscard]] bool open_record_file(RecordFile& file, const std::string& name);
void rewind_record_file(RecordFile& file);
// Fills the parts in order from the next record; the rest of a longer
// record is skipped; a shorter record is an error. At the end marker every
// further read is end_of_file; after a framing error every further read is
// an error until the file is rewound.
[[nodiscard]] RecordStatus read_record(RecordFile& file, std::span<const RecordPart> parts);

// Starts a new file that replaces any file of that name when it is closed;
// until then the old file stays as it was.
[[nodiscard]] bool create_record_file(RecordFile& file, const std::string& name);
// Appends one record of n bytes. False when the write failed.
[[nodiscard]] bool write_record(RecordFile& file, const void* data, std::size_t n);
// A written file gets its end marker (and its start marker when no record
// was written) and takes its name. False when a write, the close or the
// rename failed; the old file of that name is then as it was.
[[nodiscard]] bool close_record_file(RecordFile& file);
// A file being written is dropped: nothing of it is left, and an old file
// of its name stays as it was. A file being read is closed.
void abandon_record_file(RecordFile& file);
