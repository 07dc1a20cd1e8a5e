#!/usr/bin/env bash
# Installs what is missing (Debian).
#   scripts/deps.sh            the build and every test
#   scripts/deps.sh programs   only what building the two programs needs
# WANT_FUZZ=1 adds clang and libFuzzer, WANT_TIDY=1 clang-tidy, WANT_WINDOWS=1
# the Windows cross-compiler and wine (scripts/windows.sh), WANT_BROWSER=1
# chromium, in which the forest plot test draws PLOT's picture (without it
# that test is skipped).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
if [ "${1:-}" != programs ]; then
  command -v python3 >/dev/null || need+=(python3)
  command -v faketime >/dev/null || need+=(faketime)
  command -v groff >/dev/null || need+=(groff)
  command -v man >/dev/null || need+=(man-db)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
fi
# Header-only linear algebra for FIRTH and the separation check.
[ -f /usr/include/eigen3/Eigen/Core ] || need+=(libeigen3-dev)
# Line editing at a terminal; the programs build without it.
[ -f /usr/include/editline/readline.h ] || need+=(libedit-dev)
if [ "${WANT_FUZZ:-0}" = 1 ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
fi
if [ "${WANT_TIDY:-0}" = 1 ]; then
  command -v clang-tidy >/dev/null || need+=(clang-tidy)
  command -v clang-format >/dev/null || need+=(clang-format)
fi
if [ "${WANT_WINDOWS:-0}" = 1 ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
  # The unit tests under wine compile GoogleTest from its sources.
  [ -d /usr/src/googletest/googletest ] || need+=(googletest)
fi
if [ "${WANT_BROWSER:-0}" = 1 ]; then
  command -v chromium >/dev/null || need+=(chromium)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "missing: ${need[*]} (install them with apt-get as root)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q || true
  apt-get install -y -q "${need[@]}"
fi
