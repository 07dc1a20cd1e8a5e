#!/usr/bin/env bash
# Converts a generated data file of 1,000,000 cases of 10 variables (about
# 60 MB) with dcv in command-line mode and reports the throughput and the
# peak memory.
#   bash bench/dcv_bench.sh [build-dir] [cases]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
cases=${2:-1000000}
dcv=$build/bin/dcv
if [ ! -x "$dcv" ]; then
  echo "no dcv program at $dcv (build the dcv target first)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ten values per case: integers, decimals with up to four places, an
# exponent form and a negative value, so the number reader sees a mix.
awk -v n="$cases" 'BEGIN {
  print "! generated for the dcv benchmark"
  print "ID GROUP AGE WEIGHT HEIGHT DOSE SCORE RATE DELTA FLAG"
  srand(12345)
  for (i = 1; i <= n; i++)
    printf "%d %d %d %.3f %.2f %.5f %d %.4fE-2 %.3f %d\n", i, i % 7, 20 + int(rand() * 60),
      50 + rand() * 50, 150 + rand() * 40, rand(), int(rand() * 1000), rand() * 100,
      rand() * 10 - 5, rand() < 0.5
}' > "$work/BENCH.DAT"
bytes=$(stat -c %s "$work/BENCH.DAT")

cd "$work"
start=$(date +%s.%N)
if [ -x /usr/bin/time ]; then
  /usr/bin/time -v -o time.txt "$dcv" BENCH > out.txt
  peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' time.txt)
  cpu=$(awk -F: '/User time|System time/ { t += $2 } END { print t }' time.txt)
else
  peak_kb=$(python3 - "$dcv" <<'PY'
import resource, subprocess, sys
with open("out.txt", "wb") as out:
    subprocess.run([sys.argv[1], "BENCH"], stdout=out, check=True)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(r.ru_maxrss, r.ru_utime + r.ru_stime)
PY
)
  cpu=${peak_kb#* }
  peak_kb=${peak_kb% *}
fi
end=$(date +%s.%N)

tr '\r' '\n' < out.txt | grep -a "cases processed" | tail -1 || true
# Wall time includes waiting for the disk and for other processes; the
# processor time (user + system) is what the converter itself costs.
awk -v b="$bytes" -v s="$start" -v e="$end" -v c="$cpu" -v m="$peak_kb" \
    -v sys="$(stat -c %s BENCH.SYS)" 'BEGIN {
  t = e - s
  printf "data file %.1f MB, system file %.1f MB\n", b / 1e6, sys / 1e6
  printf "wall %.2f s (%.1f MB/s), processor %.2f s (%.1f MB/s), peak memory %.1f MB\n",
    t, b / 1e6 / t, c, b / 1e6 / c, m / 1024
}'
