// The platform layer: files, the standard streams and the printer, the
// only place where Linux and Windows differ.
//
// The programs name files as a case-insensitive file system would: a name
// is tried as given, and when no such file exists it is matched
// case-insensitively, path component by path component (an exact match
// wins; among several case-insensitive matches the first in byte order).
// So "USE SURVEY" finds survey.SYS. Windows file systems ignore case
// themselves, so there the name is used as given.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The path an existing file is found under, or the name unchanged when no
// file matches (so that creating it uses the name as given).
std::string resolve_name(const std::string& name);

enum class Existence { yes, no, failed };

// Whether a file of that name exists. `failed` when the question itself
// cannot be answered (an empty name, a NUL byte, a name too long).
Existence file_exists(const std::string& name);

// Whether a reader takes a pipe or FIFO: a stream read once from start to
// end can; a file that is read again from its start cannot.
enum class Pipes { refused, read };

// Open an existing file or device for reading; nullptr when it cannot be
// opened or is a folder, a socket or (unless allowed) a FIFO. The open
// never waits for a FIFO's writer: one with none reads as empty.
std::FILE* open_for_reading(const std::string& name, bool binary, Pipes pipes = Pipes::refused);
// Create a file, or replace an existing one, for writing; nullptr on
// failure and when the name is a folder, a FIFO or a socket.
std::FILE* create_or_replace(const std::string& name);

// Standard input and output carry bytes unchanged: on Windows no line end
// is translated (a CR LF the programs write stays one CR LF), and a
// console's Ctrl+Z still ends typed input. A reader of standard output
// that goes away makes writes fail instead of ending the program. Called
// before the first use of either stream; later calls do nothing.
void prepare_standard_streams();

// Writes all of `bytes` to standard output, waiting while a pipe is full.
// False when standard output cannot take them.
[[nodiscard]] bool write_standard_output(std::string_view bytes);

// After a read of `stream` failed as interrupted or as "would block" (an
// input left non-blocking by another program): waits until it can be read
// again. False when there is nothing to wait for.
[[nodiscard]] bool wait_for_input(std::FILE* stream);

// A print job: records are written to `stream`, and the job goes to the
// printer when it is finished. On Linux `stream` is a pipe to the spooler
// lp, process `spooler`; on Windows it is a temporary file printed on the
// default printer when the job is finished.
struct PrintJob {
  std::FILE* stream = nullptr;
  int spooler = -1;
};

// Starts a job; nothing when no printer can take one (no spooler, no
// default printer).
std::optional<PrintJob> start_print_job();

// Closes the job's stream and hands the job to the printer. False when any
// of it failed: the output is then lost.
[[nodiscard]] bool finish_print_job(const PrintJob& job);
