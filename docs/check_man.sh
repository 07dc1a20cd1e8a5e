#!/usr/bin/env bash
# Checks that the manual pages render without a single warning, through
# groff directly and through man. Usage: docs/check_man.sh [page ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=("$here/man/STRATAFIT.1" "$here/man/dcv.1")
status=0
for page in "${pages[@]}"; do
  out=$(groff -man -ww -z "$page" 2>&1) || { echo "$page: groff failed"; status=1; }
  [ -z "$out" ] || { echo "$page: groff warnings:"; echo "$out"; status=1; }
  if command -v man >/dev/null; then
    out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l "$page" 2>&1 >/dev/null) ||
      { echo "$page: man failed"; status=1; }
    [ -z "$out" ] || { echo "$page: man warnings:"; echo "$out"; status=1; }
  fi
done
[ $status -eq 0 ] && echo "manual pages render cleanly"
exit $status
