#!/usr/bin/env bash
# Whole-process timing of EXACT on 60 matched sets of 1 case and 4 controls
# (5^60 case sets): a binary exposure E with two binary covariates A and B,
# then the same with B taking whole values 0 to 10. Each run is timed
# beside a run of ESTIMATE alone on the same data.
# Usage: bench/exact_bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Values from a fixed pseudo-random sequence; cases more often exposed.
make_rows() {
  python3 - "$1" <<'PY'
import random, sys
top = int(sys.argv[1])
random.seed(20261214)
rows = []
for s in range(1, 61):
    for j in range(5):
        case = 1 if j == 0 else 0
        e = int(random.random() < (0.45 if case else 0.25))
        a = int(random.random() < 0.5)
        b = random.randint(0, top)
        rows.append(f"{s} {case} {e} {a} {b}")
print(";".join(rows))
PY
}
python3 "$here/../tests/tools/make_sys.py" BINARY.SYS --labels "SET,Y,E,A,B" --rows "$(make_rows 1)"
python3 "$here/../tests/tools/make_sys.py" WHOLE.SYS --labels "SET,Y,E,A,B" --rows "$(make_rows 10)"

seconds() {  # run STRATAFIT on a command text, print the wall-clock seconds
  local start end
  rm -f BINARY.DAT WHOLE.DAT
  start=$(date +%s.%N)
  printf '%b' "$1" | "$bin/STRATAFIT" >console.txt
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

for data in BINARY WHOLE; do
  setup="OUTPUT $data\nUSE $data\nSTRATUM SET\nMODEL Y = CONSTANT + E + A + B\nESTIMATE\n"
  base=$(seconds "${setup}QUIT\n")
  exact=$(seconds "${setup}EXACT\nQUIT\n")
  grep -q "Exact conditional inference" "$data.DAT" ||
    { echo "EXACT did not report on $data:"; tr -d '\r' <console.txt | tail -5; exit 1; }
  echo "$data (B in 0..$([ $data = BINARY ] && echo 1 || echo 10)): ESTIMATE alone $base s, ESTIMATE + EXACT $exact s"
done
