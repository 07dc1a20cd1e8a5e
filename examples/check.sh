#!/usr/bin/env bash
# Runs the worked example in a fresh directory and compares every report,
# and the results and forest plot ENDOMET4 saves, with the expected one,
# byte for byte. Usage: examples/check.sh BUILD_DIR
# (the programs are taken from BUILD_DIR/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/run.sh" "$1" "$work"
status=0
for want in "$here"/expected/*; do
  name=$(basename "$want")
  if ! cmp -s "$want" "$work/$name"; then
    echo "$name differs from the expected file:"
    diff <(tr -d '\r' <"$want") <(tr -d '\r' <"$work/$name") || true
    status=1
  fi
done
[ $status -eq 0 ] && echo "every example file is as expected"
exit $status
