#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy (the bugprone, readability
# and modernize families, every finding an error) over every source file that a configured build directory
# compiles, test sources included; fails when any file has a finding.
#   scripts/tidy.sh [BUILD_DIR]     (default build; configure it first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure $build first (bash scripts/configure.sh)" >&2
  exit 1
fi
# Only the files of this tree: nothing that the build itself generates.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$PWD" <<'PY'
import json, os, sys
top = os.path.realpath(sys.argv[2])
build = os.path.realpath(os.path.dirname(sys.argv[1]))
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(top + os.sep) and not path.startswith(build + os.sep) and path not in seen:
        seen.add(path)
        print(os.path.relpath(path, top))
PY
)
echo "clang-tidy over ${#files[@]} files"
# One file per run; its report is printed whole, and only when it has a
# finding, so that parallel runs do not mix their lines. -Wno-error: the
# compiler's own warnings are the build's business (-DSTRATAFIT_WERROR=ON);
# clang warns where g++ does not, and only the checks above decide here.
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -I{} bash -c '
  if ! out=$(clang-tidy -p "$1" --quiet --extra-arg=-Wno-error "$2" 2>&1); then
    printf "%s\n" "$out" | grep -v "warnings generated\.$"
    exit 1
  fi' _ "$build" {} && { echo "clang-tidy: no finding"; exit 0; }
echo "clang-tidy: findings above" >&2
exit 1
