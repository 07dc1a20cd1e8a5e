// Units: the console (buffered standard output, standard input), disk text
// files and the print spooler, with the carriage control of terminal units.
#include "common/unit.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "common/line_editing.h"
#include "common/platform.h"

namespace {

// ---------------------------------------------------------------------------
// Console output buffer. Output is collected and sent when a read is about
// to wait, at the end of the program, when much has gathered, and on any
// write once a quarter of a second has passed since the last send, so that
// a progress line shows while a long conversion writes it.

struct ConsoleOutput {
  std::string buffer;
  std::chrono::steady_clock::time_point last_flush = std::chrono::steady_clock::now();
  bool broken = false;  // standard output cannot be written: drop output
};

constexpr std::size_t kConsoleBufferLimit = 1 << 16;
constexpr auto kConsoleFlushInterval = std::chrono::milliseconds(250);

void flush_at_exit();

ConsoleOutput& console_output() {
  // Never destroyed, so output written during the program's exit still goes.
  static ConsoleOutput* output = [] {
    auto* o = new ConsoleOutput;
    std::atexit(flush_at_exit);
    prepare_standard_streams();
    return o;
  }();
  return *output;
}

void send_console_buffer() {
  ConsoleOutput& out = console_output();
  // When standard output cannot be written there is nowhere left to tell
  // the user: console output is dropped from then on.
  if (!out.broken && !write_standard_output(out.buffer)) out.broken = true;
  out.buffer.clear();
  out.last_flush = std::chrono::steady_clock::now();
}

void flush_at_exit() { send_console_buffer(); }

// Sends the console output up to its last line end and returns the rest:
// the text left open on the screen's current line (a prompt), for the line
// editor to show in front of the typed line and redraw with it.
std::string take_open_line() {
  ConsoleOutput& out = console_output();
  const std::size_t end = out.buffer.find_last_of("\r\n");
  const std::size_t open = end == std::string::npos ? 0 : end + 1;
  std::string rest = out.buffer.substr(open);
  out.buffer.resize(open);
  send_console_buffer();
  return rest;
}

void console_send(std::string_view bytes) {
  ConsoleOutput& out = console_output();
  out.buffer.append(bytes);
  if (out.buffer.size() >= kConsoleBufferLimit ||
      std::chrono::steady_clock::now() - out.last_flush >= kConsoleFlushInterval)
    send_console_buffer();
}

// ---------------------------------------------------------------------------
// Sending bytes to a unit

// Both programs write this on the console, once per unit.
constexpr LayoutText kWriteFailed =
    R"(" Error writing the output file; output written before is kept.")";

void report_write_failure(Unit& unit) {
  if (unit.write_failed) return;
  unit.write_failed = true;
  write_records(console_unit(), kWriteFailed);
}

// Bytes for a file or the printer; a failure is reported once and later
// output to the unit is dropped.
void stream_send(Unit& unit, std::string_view bytes) {
  if (unit.write_failed || unit.stream == nullptr || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), unit.stream.get()) != bytes.size())
    report_write_failure(unit);
}

void unit_send(Unit& unit, std::string_view bytes) {
  if (unit.target == UnitTarget::console)
    console_send(bytes);
  else if (unit.target == UnitTarget::memory)
    unit.written.append(bytes);
  else
    stream_send(unit, bytes);
}

// The bytes that finish the previous line (or start the first one) before
// a record with carriage-control character `control`.
std::string_view carriage_control(char control, bool line_pending) {
  switch (control) {
    case '+':
      return "\r";
    case '0':
      return line_pending ? "\r\n\r\n" : "\r\n";
    case '1':
      return "\r\n\f\b \r";
    default:
      return line_pending ? "\r\n" : "";
  }
}

void write_terminal(Unit& unit, const Records& records) {
  std::string bytes;
  for (const std::string& line : records.lines) {
    // An empty record is a record of one blank: an empty line.
    std::string_view record = line.empty() ? std::string_view(" ") : std::string_view(line);
    if (unit.line_open) {
      bytes += record;  // continues the prompt's line, first character shown
    } else {
      bytes += carriage_control(record[0], unit.line_pending);
      bytes += record.substr(1);
    }
    unit.line_pending = true;
    unit.line_open = false;
  }
  if (records.keep_open) unit.line_open = true;
  unit_send(unit, bytes);
}

void write_file(Unit& unit, const Records& records) {
  std::string bytes;
  for (std::size_t i = 0; i < records.lines.size(); ++i) {
    bytes += records.lines[i];
    if (!(records.keep_open && i + 1 == records.lines.size())) bytes += "\r\n";
  }
  unit_send(unit, bytes);
}

void reset(Unit& unit) { unit = Unit{}; }

}  // namespace

bool StreamCloser::close(std::FILE* stream) const {
  if (stream == nullptr) return true;
  switch (kind) {
    case Kind::printer:
      return finish_print_job({stream, printer_pid});
    case Kind::replacing: {
      // Results up to a write that failed are kept, as the message says.
      ReplacingFile file = replacing;
      file.stream = stream;
      return finish_replacing(file, WhenWriteFailed::keep);
    }
    case Kind::plain:
      break;
  }
  return std::fclose(stream) == 0;
}

// ---------------------------------------------------------------------------

Unit& console_unit() {
  // Never destroyed, like the output buffer.
  static Unit& console = *[] {
    auto* u = new Unit;
    u->kind = UnitKind::terminal;
    u->target = UnitTarget::console;
    u->name = "CON";
    return u;
  }();
  return console;
}

namespace {

// Makes the unit a file unit on an opened stream (false when it did not open).
bool attach_file(Unit& unit, std::FILE* stream, const std::string& name, StreamCloser closer) {
  if (stream == nullptr) return false;
  reset(unit);
  unit.kind = UnitKind::file;
  unit.target = UnitTarget::file;
  unit.stream = UnitStream(stream, std::move(closer));
  unit.name = name;
  return true;
}

}  // namespace

void open_memory_unit(Unit& unit, UnitKind kind, std::string typed) {
  if (&unit == &console_unit()) return;
  if (unit.target != UnitTarget::closed) close_unit(unit);
  reset(unit);
  unit.kind = kind;
  unit.target = UnitTarget::memory;
  unit.name = kind == UnitKind::terminal ? "CON" : "MEMORY";
  unit.typed = std::move(typed);
}

bool open_output_file(Unit& unit, const std::string& name) {
  if (&unit == &console_unit()) return false;
  if (unit.target != UnitTarget::closed) close_unit(unit);
  ReplacingFile replacing;
  if (!start_replacing(replacing, name)) return false;
  std::FILE* stream = replacing.stream;
  return attach_file(unit, stream, name,
                     {.kind = StreamCloser::Kind::replacing,
                      .replacing = std::move(replacing),
                      .printer_pid = -1});
}

bool open_input_file(Unit& unit, const std::string& name) {
  if (&unit == &console_unit()) return false;
  if (unit.target != UnitTarget::closed) close_unit(unit);
  // Binary: the reader removes a CR before the LF itself.
  if (!attach_file(unit, open_for_reading(name, true), name, {})) return false;
  // An editor that saves UTF-8 may open the file with a byte-order mark;
  // it is not part of the first line. When the mark is not there the stream
  // goes back to its start; one that cannot (a device) is not opened.
  std::array<unsigned char, 3> start{};
  std::FILE* in = unit.stream.get();
  const std::size_t got = std::fread(start.data(), 1, start.size(), in);
  if (got != start.size() || start != std::array<unsigned char, 3>{0xEF, 0xBB, 0xBF}) {
    if (std::fseek(in, 0, SEEK_SET) != 0) return false;
    std::clearerr(in);
  }
  return true;
}

bool open_printer(Unit& unit) {
  if (&unit == &console_unit()) return false;
  if (unit.target != UnitTarget::closed) close_unit(unit);

  const std::optional<PrintJob> job = start_print_job();
  if (!job) return false;
  reset(unit);
  unit.kind = UnitKind::terminal;
  unit.target = UnitTarget::printer;
  unit.stream = UnitStream(
      job->stream,
      {.kind = StreamCloser::Kind::printer, .replacing = {}, .printer_pid = job->spooler});
  unit.name = "PRN";
  return true;
}

bool close_unit(Unit& unit) {
  if (&unit == &console_unit() || unit.target == UnitTarget::closed) return true;
  if (unit.target == UnitTarget::printer && unit.line_pending) stream_send(unit, "\r\n");
  const StreamCloser closer = unit.stream.get_deleter();
  if (!closer.close(unit.stream.release())) report_write_failure(unit);
  const bool lost = unit.write_failed;
  reset(unit);
  return !lost;
}

void write_records(Unit& unit, const Layout& layout, std::span<const FieldValue> values) {
  if (unit.target == UnitTarget::closed) return;
  Records records = format_records(layout, values);
  if (unit.kind == UnitKind::terminal)
    write_terminal(unit, records);
  else
    write_file(unit, records);
  // Files and the printer are sent at once, so that a full disk is noticed
  // at the record that did not fit and everything before it is kept.
  if (unit.target != UnitTarget::console && unit.stream != nullptr && !unit.write_failed &&
      std::fflush(unit.stream.get()) != 0)
    report_write_failure(unit);
}

void write_records(Unit& unit, const LayoutText& layout, std::initializer_list<FieldValue> values) {
  write_records(unit, layout.layout(), std::span<const FieldValue>(values.begin(), values.size()));
}

void write_records(Unit& unit, const LayoutText& layout, const FieldValues& values) {
  write_records(unit, layout.layout(), std::span<const FieldValue>(values));
}

namespace {

// The next line of a memory unit's input, with the rules of read_line.
ReadStatus read_memory_line(Unit& unit, std::size_t keep, std::string& line, bool* cut_text) {
  if (unit.typed_at >= unit.typed.size()) {
    line.assign(keep, ' ');
    return ReadStatus::end_of_file;
  }
  std::size_t end = unit.typed.find_first_of("\r\n", unit.typed_at);
  if (end == std::string::npos) end = unit.typed.size();
  std::string_view physical(unit.typed.data() + unit.typed_at, end - unit.typed_at);
  unit.typed_at = end;
  if (unit.typed_at < unit.typed.size()) {
    // CR LF is one line end; CR or LF alone is one too.
    const bool cr_lf =
        unit.typed[end] == '\r' && end + 1 < unit.typed.size() && unit.typed[end + 1] == '\n';
    unit.typed_at += cr_lf ? 2 : 1;
  }
  line.assign(physical.substr(0, std::min(physical.size(), keep)));
  if (cut_text != nullptr) {
    *cut_text =
        physical.size() > keep && physical.find_first_not_of(' ', keep) != std::string_view::npos;
  }
  line.resize(keep, ' ');
  return ReadStatus::ok;
}

}  // namespace

ReadStatus read_line(Unit& unit, int length, std::string& line, bool* cut_text) {
  line.clear();
  if (cut_text != nullptr) *cut_text = false;
  std::FILE* in = unit.stream.get();
  std::size_t keep = static_cast<std::size_t>(std::max(length, 0));
  if (unit.target == UnitTarget::console ||
      (unit.target == UnitTarget::memory && unit.kind == UnitKind::terminal)) {
    if (unit.line_pending && !unit.line_open) unit_send(unit, "\r\n");
    unit.line_open = false;
    unit.line_pending = false;
    if (unit.target == UnitTarget::console) {
      if (line_editing_active()) {
        std::optional<std::string> typed = edit_line(take_open_line());
        if (!typed) {
          line.assign(keep, ' ');
          return ReadStatus::end_of_file;
        }
        // The same field as a line read from a stream.
        std::string_view text = *typed;
        if (text.ends_with('\r')) text.remove_suffix(1);
        line.assign(text.substr(0, keep));
        if (cut_text != nullptr)
          *cut_text =
              text.size() > keep && text.find_first_not_of(' ', keep) != std::string_view::npos;
        line.resize(keep, ' ');
        return ReadStatus::ok;
      }
      send_console_buffer();
    }
    in = stdin;
  }
  if (unit.target == UnitTarget::memory) return read_memory_line(unit, keep, line, cut_text);
  if (in == nullptr) return ReadStatus::error;
  std::size_t physical = 0;
  std::size_t beyond = 0;  // characters other than blanks past the field
  int c;
  for (;;) {
    c = std::getc(in);
    if (c == EOF && std::ferror(in) &&
        (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Interrupted, or an input left non-blocking: wait for the line.
      std::clearerr(in);
      if (!wait_for_input(in)) break;
      continue;
    }
    // A CR ends the line at once, so that a line typed into a pipe is not
    // held back waiting for what follows it; an LF straight after it
    // belongs to the same line end.
    const bool lf_of_cr = unit.after_cr && physical == 0 && c == '\n';
    unit.after_cr = false;
    if (lf_of_cr) continue;
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      unit.after_cr = true;
      break;
    }
    if (line.size() < keep) line += static_cast<char>(c);
    if (physical >= keep && c != ' ') ++beyond;
    ++physical;
  }
  if (c == EOF) {
    if (std::ferror(in)) {
      std::clearerr(in);
      line.assign(keep, ' ');
      return ReadStatus::error;
    }
    if (physical == 0) {
      line.assign(keep, ' ');
      return ReadStatus::end_of_file;
    }
  }
  if (cut_text != nullptr) *cut_text = beyond > 0;
  line.resize(keep, ' ');
  return ReadStatus::ok;
}

void flush_console() { send_console_buffer(); }

void finish_console() { finish_terminal(console_unit()); }

void finish_terminal(Unit& unit) {
  if (unit.line_pending) unit_send(unit, "\r\n");
  unit.line_pending = false;
  unit.line_open = false;
  if (unit.target == UnitTarget::console) send_console_buffer();
}
