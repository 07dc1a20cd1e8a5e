#!/usr/bin/env bash
# Builds STRATAFIT.exe and dcv.exe for 64-bit Windows (mingw-w64, into
# build-windows/) and the release zip, and checks the programs under wine:
# the unit tests (those that need no POSIX calls), every golden
# transcript, OUTPUT @ where there is no printer, and the worked example,
# whose reports and system files must equal byte for byte those of the
# Linux programs in build/example (made by scripts/example.sh; without it
# the reports are compared with examples/expected). Options are passed on
# to cmake.
#   scripts/windows.sh [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
WANT_WINDOWS=1 bash scripts/deps.sh
root=$PWD
build=$root/build-windows

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target STRATAFIT dcv
# The release zip as well: it takes a few seconds and must keep working.
cmake --build "$build" --target windows_zip >/dev/null
echo "made $build/stratafit-windows-x64.zip"

# One wine configuration, made once (its first start takes half a minute)
# and one wineserver for every run.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX=$build/wine WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >"$build/wine-init.log" 2>&1
fi
"$wineserver" -k 2>/dev/null || true  # one left from making the configuration
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
status=0
# Let the first start settle anything wine still updates, off the record.
"$wine" "$build/bin/STRATAFIT.exe" --version >/dev/null 2>&1

# The unit tests, among them the likelihood's paths bit for bit: the
# folders' GoogleTest programs, one after another.
echo "unit tests under wine:"
cmake --build "$build" -j"$(nproc)" >/dev/null
started=$(date +%s)
for program in "$build"/tests/*_tests.exe; do
  name=$(basename "$program" .exe)
  if SOURCE_DIR=$root "$wine" "$program" >"$build/$name.log" 2>&1; then
    echo "$name: $(grep -a -E '^\[  PASSED  \]' "$build/$name.log" | tr -d '\r')"
  else
    echo "FAILED $name"
    grep -a -E 'Failure|FAILED' "$build/$name.log" | tr -d '\r' | head -20
    status=1
  fi
done
echo "unit tests took $(($(date +%s) - started)) s"

echo "golden transcripts under wine:"
log=$build/golden.log
: >"$log"
cases=()
for case in tests/golden/*/; do
  [ -f "$case/run" ] && cases+=("${case%/}")
done
if ! printf '%s\n' "${cases[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'python3 tests/golden/run_golden.py --bin-dir "$1/bin" --source-dir . --wine "$2" "$3" \
     >"$1/golden-$(basename "$3").log" 2>&1 || { echo "FAILED $(basename "$3")"; cat "$1/golden-$(basename "$3").log"; exit 1; }' \
  sh "$build" "$wine" {}; then
  status=1
fi
echo "${#cases[@]} cases run"

# Wine has no printer: OUTPUT @ must say so and leave output on the screen.
echo "the printer where there is none:"
printed=$(cd "$build" && printf 'OUTPUT @\nQUIT\n' | "$wine" bin/STRATAFIT.exe 2>&1) || true
if grep -q "The printer could not be started.  Output stays on the screen." <<<"$printed"; then
  echo "OUTPUT @ fails cleanly"
else
  echo "OUTPUT @ without a printer did not give the printer message:"
  echo "$printed" | tail -5
  status=1
fi

echo "worked example under wine:"
shim=$build/wine-programs
mkdir -p "$shim/bin"
for program in STRATAFIT dcv; do
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$build/bin/$program.exe" >"$shim/bin/$program"
  chmod +x "$shim/bin/$program"
done
rm -rf "$build/example"
bash examples/run.sh "$shim" "$build/example"
if [ -d build/example ]; then
  reference=build/example
  files=$(cd build/example && ls)
else
  reference=examples/expected
  files=$(cd examples/expected && ls)
fi
for name in $files; do
  if cmp -s "$reference/$name" "$build/example/$name"; then
    continue
  fi
  # Saved results carry every bit of a double, where the two systems' maths
  # libraries may round a last bit apart: those are compared as numbers.
  case $name in
    *.csv | *.CSV)
      if python3 scripts/same_results.py "$reference/$name" "$build/example/$name"; then
        echo "$name equals $reference/$name to within the last bits of its doubles"
        continue
      fi
      ;;
  esac
  echo "$name differs from $reference/$name"
  status=1
done
[ $status -eq 0 ] && echo "every file of the worked example equals $reference"
exit $status
