// The platform file layer. The programs name files as a case-insensitive
// file system would: a name is tried as given, and when no such file exists
// it is matched case-insensitively, path component by path component (an
// exact match wins; among several case-insensitive matches the first in
// byte order). So "USE SURVEY" finds survey.SYS.
#pragma once

#include <cstdio>
#include <string>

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
