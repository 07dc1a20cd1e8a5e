#!/usr/bin/env bash
# Builds the two programs into build/bin and runs the worked example: dcv
# converts the two example data files, STRATAFIT runs the example command
# files, and the reports are shown. The files are left in build/example/.
# Only cmake and g++ are needed (libedit, for line editing, if it can be had): a new build directory is configured without
# the tests; one that scripts/test.sh made keeps them. Options are passed on
# to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh programs
if [ -f build/CMakeCache.txt ]; then
  bash scripts/configure.sh "$@"
else
  bash scripts/configure.sh -DBUILD_TESTING=OFF "$@"
fi
cmake --build build -j"$(nproc)" --target STRATAFIT dcv
rm -rf build/example
bash examples/run.sh build build/example
for report in INFERT1 INFERT2 INFERT3 ENDOMET1 ENDOMET2 ENDOMET3 ENDOMET4 RARE1 DEATHS1; do
  echo
  echo "==================== $report: $(grep -h '^MODEL\|^ ' examples/$report.CMD | tr -d '\r' | sed 's/,$//' | paste -sd' ' | tr -s ' ')"
  tr -d '\r' <build/example/$report.DAT
done
echo
echo "ENDOMET4 also saved its results as build/example/ENDOMET4.csv and"
echo "ENDOMET4_model.csv, and drew its forest plot as build/example/ENDOMET4.svg."
echo "The programs are build/bin/STRATAFIT and build/bin/dcv."
