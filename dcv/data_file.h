// The converter's data file, read as a stream of lines through one buffer
// of fixed size, however large the file. Lines end in LF; a CR just before
// the LF (or as the last byte of the file) is not part of the line, and a
// last line without a line end is read like any other. A run of Ctrl-Z
// (0x1A) and NUL bytes at the very end of the file is not part of it (a
// file that can seek is measured for that once; from a pipe such a run is
// held back until more bytes follow it, up to 64 MiB). A UTF-8 byte-order
// mark at the very start of the file is skipped.
//
// The leading section and the label lines are read as whole lines cut to a
// length (`read_line`, with a set-back of one line); data lines are handed
// to the free-format reader in stretches (`LineSource`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dcv/free_format.h"

class DataFile final : public LineSource {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;
  // The longest line `read_line` hands out, and keeps for a set-back.
  static constexpr std::size_t kLongestTextLine = 1024;

  explicit DataFile(std::size_t buffer_size = kDefaultBufferSize);
  ~DataFile() override;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens an existing file for reading (the name is matched
  // case-insensitively when it does not exist as given). False when there is
  // no such file or it cannot be read (a directory, no permission).
  bool open(const std::string& name);
  void close();
  bool is_open() const { return stream_ != nullptr; }
  // The path the open file was found under.
  const std::string& path() const { return path_; }

  // The next line, cut to `length` characters (at most kLongestTextLine),
  // not padded. False at the end of the file.
  bool read_line(std::string& line, std::size_t length);
  // The next read returns the last line read by `read_line` again (cut to
  // kLongestTextLine characters).
  void set_back();
  // The last line read by `read_line` held more than blanks past
  // kLongestTextLine characters.
  bool last_line_cut() const { return last_line_cut_; }

  // True when reading stopped at an input error rather than at the end.
  bool read_failed() const { return failed_; }
  // The lines read to their end so far (a line set back counts once): the
  // number of the last line a finished case took values from.
  std::int64_t lines_ended() const { return lines_ended_; }

  bool next_stretch(std::string_view& text, bool& ends_line) override;
  void drop_rest_of_line() override;

 private:
  bool fill();
  void find_logical_end();

  std::FILE* stream_ = nullptr;
  std::string path_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;   // next byte to hand out
  std::size_t end_ = 0;   // end of the bytes that may be handed out
  std::size_t held_ = 0;  // bytes after end_ held back: a Ctrl-Z/NUL run that may end the file
  bool seekable_ = false;
  std::uint64_t remaining_ = 0;  // seekable: bytes left before the logical end
  bool at_eof_ = false;          // nothing more comes from the stream
  bool mid_line_ = false;        // a stretch was handed out whose line goes on
  bool failed_ = false;
  std::int64_t lines_ended_ = 0;
  bool at_start_ = false;  // nothing read yet: a byte-order mark may come
  std::string last_line_;
  bool last_line_cut_ = false;
  bool set_back_ = false;
};
