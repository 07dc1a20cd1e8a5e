# Cross-compiles the programs for 64-bit Windows on Debian with mingw-w64
# (packages g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(STRATAFIT_MINGW_PREFIX x86_64-w64-mingw32)

# The POSIX threads flavour of the compiler: its C++ runtime has
# std::thread and std::mutex.
find_program(CMAKE_CXX_COMPILER NAMES ${STRATAFIT_MINGW_PREFIX}-g++-posix REQUIRED)
# GoogleTest, compiled here for the unit tests under wine, asks for C too.
find_program(CMAKE_C_COMPILER NAMES ${STRATAFIT_MINGW_PREFIX}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${STRATAFIT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${STRATAFIT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
