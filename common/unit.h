// Units: the console, the printer and disk text files, and how records
// reach them. A terminal unit (console, printer) takes the first character
// of every record as carriage control ("+" overwrite, "0" skip a line, "1"
// new page, anything else a new line) and keeps a prompt's line open after
// a layout that ends with "$"; a file unit writes every record exactly,
// followed by CR LF. Lines are read into blank-padded fixed-length fields.
// A memory unit keeps what is written in a string and reads its lines from
// another; a terminal memory unit behaves as the console does, so a whole
// session can run without standard input, standard output or files.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/platform.h"
#include "common/record_format.h"

enum class UnitKind { terminal, file };
enum class UnitTarget { closed, console, printer, file, memory };

// How a unit's stream is closed: a file read or written in place is
// closed; an output file is put in its target's place, with what was
// written before any failed write; the printer's pipe hands its job to the
// printer. close_unit closes through it and reports a failure; a unit
// destroyed or replaced while open closes through it quietly.
struct StreamCloser {
  enum class Kind { plain, replacing, printer };
  Kind kind = Kind::plain;
  ReplacingFile replacing;  // replacing: its stream is the unit's
  int printer_pid = -1;     // printer: the spooler
  // False when closing failed: the output is lost.
  bool close(std::FILE* stream) const;
  void operator()(std::FILE* stream) const { (void)close(stream); }
};
using UnitStream = std::unique_ptr<std::FILE, StreamCloser>;

// A unit owns its file or the printer's process: it can be moved (the unit
// moved from holds no stream) but never copied, so that nothing is closed
// twice.
struct Unit {
  UnitKind kind = UnitKind::file;
  UnitTarget target = UnitTarget::closed;
  UnitStream stream;          // file units and the printer's pipe
  std::string name;           // the name the file was opened under
  bool line_pending = false;  // terminal: a line end is still owed
  bool line_open = false;     // terminal: the last record ended with "$"
  bool write_failed = false;  // a write failed; reported once on the console
  std::string written;        // memory: every byte written so far
  std::string typed;          // memory: the input its lines are read from
  std::size_t typed_at = 0;   // memory: the next byte of `typed` to read
  bool after_cr = false;      // reading: the last line ended with CR; an LF next is its end
};

// The one console of the process: output to standard output, input from
// standard input. Always open.
Unit& console_unit();

// Make the unit a memory unit of the given kind whose input is `typed`;
// what is written collects in unit.written.
void open_memory_unit(Unit& unit, UnitKind kind, std::string typed = {});

// Start a text file for writing. It replaces any file of that name when
// the unit is closed; until then the old file stays as it was. False when
// it cannot be opened.
[[nodiscard]] bool open_output_file(Unit& unit, const std::string& name);
// Open an existing text file for reading; a UTF-8 byte-order mark at its
// start is skipped. False when it cannot be opened.
[[nodiscard]] bool open_input_file(Unit& unit, const std::string& name);
// Start the system's print spooler (lp, fixed arguments) and make the unit a
// terminal unit writing to it. False when the spooler cannot be started.
[[nodiscard]] bool open_printer(Unit& unit);
// Close a file or printer unit (the console is never closed). False when
// anything written to the unit was lost: a write, the close or the
// printing failed. An output file keeps what was written before a write
// failed.
bool close_unit(Unit& unit);

// Write the record set of a layout with its values.
void write_records(Unit& unit, const Layout& layout, std::span<const FieldValue> values = {});
// The same with a layout written in the source, parsed while compiling.
void write_records(Unit& unit, const LayoutText& layout,
                   std::initializer_list<FieldValue> values = {});
void write_records(Unit& unit, const LayoutText& layout, const FieldValues& values);

enum class ReadStatus { ok, end_of_file, error };

// Read one line into a field of `length` characters: a line ends with LF,
// CR LF or a CR alone (as old editors save files), a shorter line is padded with blanks, a longer
// one is cut and the rest of that physical line discarded. `cut_text`, when given, tells whether
// the discarded rest held anything but blanks. On a terminal unit the pending line end is finished
// first and the console output flushed.
[[nodiscard]] ReadStatus read_line(Unit& unit, int length, std::string& line,
                                   bool* cut_text = nullptr);

// Send buffered console output now.
void flush_console();
// At the end of a program: finish a pending console line (CR LF) and flush.
void finish_console();
// The same for any terminal unit: the console or a terminal memory unit.
void finish_terminal(Unit& unit);
