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

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The path an existing file is found under, or the name unchanged when no
// file matches (so that creating it uses the name as given).
std::string resolve_name(const std::string& name);

// The name with its qualifier (".SYS", ".DAT", ".CMD") appended, unless
// its last component already ends in it in any case: USE INF.SYS reads
// INF.SYS, not INF.SYS.SYS.
std::string with_qualifier(const std::string& name, std::string_view qualifier);
// Whether the last component of a name has an ending of its own (a "."
// after its first character).
bool has_ending(const std::string& name);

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
// A file written under a name of its own beside its target, which takes
// the target's name only once it is whole. Two programs writing one name
// at once each finish a whole file, and the one that finishes last stays;
// a program that dies while writing leaves the old file as it was. A
// device (/dev/null, a disk) cannot be replaced and is written in place.
struct ReplacingFile {
  std::FILE* stream = nullptr;
  std::string target;     // the name the file takes when finished
  std::string temporary;  // the name it is written under; empty: the target itself
};

// Starts a new file for `name` (found as resolve_name finds it); a link
// is followed, so that the file it names is the one replaced. False on
// failure and when the name is a folder, a FIFO or a socket.
[[nodiscard]] bool start_replacing(ReplacingFile& file, const std::string& name);
// What becomes of a file whose writes failed: dropped (a data file of
// half its cases would be read as whole), or kept (text written before the
// failure is worth keeping).
enum class WhenWriteFailed { drop, keep };
// Closes the stream and puts the file in the target's place. False when a
// write, the close or the rename failed: unless what was written is kept,
// the target is then as it was (or a device written in place) and the new
// file is removed.
[[nodiscard]] bool finish_replacing(ReplacingFile& file,
                                    WhenWriteFailed failed = WhenWriteFailed::drop);
// Closes the stream and removes the new file: the target stays as it was.
void abandon_replacing(ReplacingFile& file);

// Standard input and output carry bytes unchanged: on Windows no line end
// is translated (a CR LF the programs write stays one CR LF), and a
// console's Ctrl+Z still ends typed input. A reader of standard output
// that goes away makes writes fail instead of ending the program. Called
// before the first use of either stream; later calls do nothing.
void prepare_standard_streams();

// Whether standard input is a terminal, where someone types the lines.
bool standard_input_is_terminal();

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

// Asks the system to back the memory at [begin, begin + bytes) with large
// pages, before it is first written: a data set of tens of megabytes then
// faults in a page every 2 MB instead of every 4 KB. Only a hint: false
// where the system has no such pages or declines (Windows, a region too
// small to hold one), and the memory works the same either way.
bool advise_large_pages(void* begin, std::size_t bytes);
