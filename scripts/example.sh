#!/usr/bin/env bash
# Builds both programs and runs the worked example: dcv converts the two
# example data files, STRATAFIT runs the example command files, and the
# reports are shown. The files are left in build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
rm -rf build/example
bash examples/run.sh build build/example
for report in INFERT1 INFERT2 ENDOMET1 ENDOMET2 ENDOMET3; do
  echo
  echo "==================== $report: $(grep -h '^MODEL\|^ ' examples/$report.CMD | tr -d '\r' | sed 's/,$//' | paste -sd' ' | tr -s ' ')"
  tr -d '\r' <build/example/$report.DAT
done
