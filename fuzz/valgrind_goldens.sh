#!/usr/bin/env bash
# Runs every golden transcript under valgrind (memcheck): any invalid read
# or write, use of an uninitialised value or definite leak fails the case,
# as does any difference from the expected bytes.
#   fuzz/valgrind_goldens.sh [BUILD_DIR]     (default build-valgrind)
# The programs are built there first (Release with debug information).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target STRATAFIT dcv >/dev/null

# Under valgrind the program starts slowly: the fake clock is slowed a
# thousandfold so that it still reads the second the transcript was made at.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/slow-clock" <<'WRAP'
#!/usr/bin/env bash
export FAKETIME="$FAKETIME x0.001"
exec valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite "$@"
WRAP
chmod +x "$tmp/slow-clock"
wrapper="$tmp/slow-clock"
passed=0
failed=0
for case in tests/golden/*/; do
  [ -f "$case/run" ] || continue
  name=$(basename "$case")
  if out=$(python3 tests/golden/run_golden.py --bin-dir "$build/bin" --source-dir . \
      --wrapper "$wrapper" "$case" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    echo "$out" | head -40
  fi
done
echo "valgrind goldens: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
