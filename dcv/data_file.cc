#include "dcv/data_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/platform.h"

namespace {

bool is_padding(char c) { return c == '\x1A' || c == '\0'; }

// A stream that cannot seek holds a Ctrl-Z/NUL run back until it sees what
// follows; the buffer grows for that up to this size.
constexpr std::size_t kLongestHeldRun = std::size_t{64} << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

DataFile::DataFile(std::size_t buffer_size) : buffer_(std::max<std::size_t>(buffer_size, 2)) {}

DataFile::~DataFile() { close(); }

bool DataFile::open(const std::string& name) {
  close();
  // Read once from start to end: a pipe will do (dcv <(gunzip -c DATA.gz)).
  stream_ = open_for_reading(name, true, Pipes::read);
  if (stream_ == nullptr) return false;
  path_ = resolve_name(name);
  pos_ = end_ = held_ = 0;
  at_eof_ = mid_line_ = failed_ = set_back_ = false;
  at_start_ = true;
  lines_ended_ = 0;
  last_line_.clear();
  find_logical_end();
  return true;
}

void DataFile::close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  path_.clear();
  pos_ = end_ = held_ = 0;
  at_eof_ = true;
  mid_line_ = set_back_ = false;
}

// A file that can seek is measured once: the Ctrl-Z/NUL run at its end is
// found by reading backwards, and reading later stops before it. A stream
// that cannot seek (a pipe) holds such a run back until more bytes follow.
void DataFile::find_logical_end() {
  seekable_ = false;
  if (std::fseek(stream_, 0, SEEK_END) != 0) {
    std::clearerr(stream_);
    return;
  }
  const long size = std::ftell(stream_);
  if (size < 0) {
    std::clearerr(stream_);
    std::fseek(stream_, 0, SEEK_SET);
    return;
  }
  std::uint64_t limit = 0;
  std::uint64_t at = static_cast<std::uint64_t>(size);
  while (at > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(at, buffer_.size()));
    at -= chunk;
    if (std::fseek(stream_, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(buffer_.data(), 1, chunk, stream_) != chunk) {
      // Unreadable: read forwards and let the error show there.
      std::clearerr(stream_);
      limit = static_cast<std::uint64_t>(size);
      break;
    }
    std::size_t i = chunk;
    while (i > 0 && is_padding(buffer_[i - 1])) --i;
    if (i > 0) {
      limit = at + i;
      break;
    }
  }
  if (std::fseek(stream_, 0, SEEK_SET) != 0) {
    std::clearerr(stream_);
    return;  // read it as a stream after all
  }
  seekable_ = true;
  remaining_ = limit;
  at_eof_ = remaining_ == 0;
}

// Brings more bytes into the buffer. Called only while the stream has more
// to give; always makes progress (new bytes, the end reached, or a held run
// that fills the buffer given more room or released).
bool DataFile::fill() {
  const std::size_t keep = end_ + held_ - pos_;
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, keep);
    end_ -= pos_;
    pos_ = 0;
  }
  if (keep == buffer_.size()) {
    // The buffer holds nothing but a Ctrl-Z/NUL run that may end the file:
    // it grows to see further, up to a limit beyond which such a run is
    // taken as part of the text.
    if (buffer_.size() >= kLongestHeldRun) {
      end_ += held_;
      held_ = 0;
      return true;
    }
    buffer_.resize(std::min(buffer_.size() * 2, kLongestHeldRun));
  }
  char* const b = buffer_.data();
  std::size_t want = buffer_.size() - keep;
  if (seekable_) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, remaining_));
  const std::size_t got = want > 0 ? std::fread(b + keep, 1, want, stream_) : 0;
  if (seekable_) remaining_ -= got;
  if (got < want || (seekable_ && remaining_ == 0)) {
    if (got < want && std::ferror(stream_)) failed_ = true;
    at_eof_ = true;
  }
  std::size_t total = keep + got;
  std::size_t run = 0;
  if (!seekable_)
    while (total - run > end_ && is_padding(b[total - run - 1])) ++run;
  end_ = total - run;
  held_ = at_eof_ ? 0 : run;  // at the end of the file the run is dropped
  if (at_start_) {
    // Spreadsheet programs open a UTF-8 file with a byte-order mark; it is
    // no part of the first line. (The mark is never padding, so everything
    // read so far is below end_.)
    const std::string_view head(b, end_);
    if (!at_eof_ && head.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(head)) {
      // A buffer smaller than the mark: read on until it is decided.
      if (buffer_.size() < kByteOrderMark.size()) buffer_.resize(kByteOrderMark.size());
      return fill();
    }
    at_start_ = false;
    if (head.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
  }
  return got > 0 || at_eof_;
}

bool DataFile::next_stretch(std::string_view& text, bool& ends_line) {
  if (set_back_) {
    set_back_ = false;
    mid_line_ = false;
    ends_line = true;
    text = last_line_;
    return true;
  }
  if (stream_ == nullptr) return false;
  for (;;) {
    const char* const b = buffer_.data();
    if (pos_ < end_) {
      const void* lf = std::memchr(b + pos_, '\n', end_ - pos_);
      if (lf != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - b);
        std::size_t length = at - pos_;
        if (length > 0 && b[at - 1] == '\r') --length;
        text = std::string_view(b + pos_, length);
        pos_ = at + 1;
        mid_line_ = false;
        ends_line = true;
        ++lines_ended_;
        return true;
      }
      // No line end among the bytes at hand. A CR at their end is kept back
      // until the next byte shows whether an LF follows it.
      std::size_t length = end_ - pos_;
      if (b[end_ - 1] == '\r') --length;
      if (at_eof_) {
        text = std::string_view(b + pos_, length);  // the last line, without a line end
        pos_ = end_;
        mid_line_ = false;
        ends_line = true;
        ++lines_ended_;
        return true;
      }
      if (length > 0) {
        text = std::string_view(b + pos_, length);
        pos_ += length;
        mid_line_ = true;
        ends_line = false;
        return true;
      }
    } else if (at_eof_) {
      if (!mid_line_) return false;
      // The file ended inside a line handed out in part: end that line.
      mid_line_ = false;
      text = std::string_view();
      ends_line = true;
      ++lines_ended_;
      return true;
    }
    fill();
  }
}

void DataFile::drop_rest_of_line() {
  if (!mid_line_ || stream_ == nullptr) return;
  for (;;) {
    if (pos_ < end_) {
      const char* const b = buffer_.data();
      const void* lf = std::memchr(b + pos_, '\n', end_ - pos_);
      if (lf != nullptr) {
        pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - b) + 1;
        mid_line_ = false;
        ++lines_ended_;
        return;
      }
      pos_ = end_;
    }
    if (at_eof_) {
      mid_line_ = false;
      ++lines_ended_;
      return;
    }
    fill();
  }
}

bool DataFile::read_line(std::string& line, std::size_t length) {
  length = std::min(length, kLongestTextLine);
  if (!set_back_) {
    last_line_.clear();
    last_line_cut_ = false;
    std::string_view stretch;
    bool ends_line = false;
    bool any = false;
    while (next_stretch(stretch, ends_line)) {
      any = true;
      const std::size_t room = kLongestTextLine - last_line_.size();
      last_line_.append(stretch.substr(0, room));
      if (stretch.size() > room && stretch.find_first_not_of(' ', room) != std::string_view::npos)
        last_line_cut_ = true;
      if (ends_line) break;
    }
    if (!any) return false;
  }
  set_back_ = false;
  line.assign(last_line_, 0, std::min(length, last_line_.size()));
  return true;
}

void DataFile::set_back() { set_back_ = true; }
