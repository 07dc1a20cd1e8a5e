#!/usr/bin/env bash
# Whole-process timing of ESTIMATE followed by LR on the largest data set
# the limits allow: 20 terms, strata of 10 subjects split 5:5, as many
# subjects as the 6200-value capacity holds (NV = 22: floor(6178/22) = 280
# subjects, 28 strata). Usage: bench/estimate_bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Predictor values from a fixed pseudo-random sequence, small enough that the
# fit converges; the first five subjects of each stratum are the cases.
python3 - <<'PY' >rows.txt
import random
random.seed(20261213)
rows = []
for s in range(1, 29):
    for j in range(10):
        case = 1 if j < 5 else 0
        xs = [round(random.gauss(0.3 * case, 1.0), 3) for _ in range(20)]
        rows.append(" ".join(str(v) for v in [s, case] + xs))
print(";".join(rows))
PY
labels="SET,Y$(for i in $(seq 1 20); do printf ',X(%d)' "$i"; done)"
python3 "$here/../tests/tools/make_sys.py" BIG.SYS --double --labels "$labels" --rows "$(cat rows.txt)"

# The model line is continued with a trailing comma (80 characters a line).
{
  printf 'OUTPUT BIG\nUSE BIG\nSTRATUM SET\nMODEL Y = CONSTANT +,\n'
  for i in $(seq 1 20); do
    if [ "$i" -lt 20 ]; then sep=" +"; else sep=""; fi
    if [ $((i % 5)) -eq 0 ] && [ "$i" -lt 20 ]; then sep="$sep,"; fi
    printf ' X(%d)%s' "$i" "$sep"
    [ $((i % 5)) -eq 0 ] && printf '\n'
  done
  printf 'ESTIMATE\nLR\nQUIT\n'
} >commands.txt

start=$(date +%s.%N)
"$bin/STRATAFIT" <commands.txt >console.txt
end=$(date +%s.%N)
grep -q "H0:  coeff = 0" BIG.DAT || { echo "the run did not reach LR:"; tr -d '\r' <console.txt | tail -5; exit 1; }
steps=$(grep -c "Step" BIG.DAT || true)
awk -v s="$start" -v e="$end" -v k="$steps" 'BEGIN {
  printf "ESTIMATE + LR (20 terms, 28 strata of 5:5, 252 subsets each; 1 + 20 fits): %.3f s wall clock; ESTIMATE took %d iterations\n", e - s, k + 1 }'
