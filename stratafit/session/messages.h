// STRATAFIT's messages that more than one command writes, as layouts.
#pragma once

inline constexpr const char* kErrorInCommandLine = R"(" Error in command line.")";
inline constexpr const char* kNoActiveFile = R"(" There is no active file.")";
