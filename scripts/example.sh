#!/usr/bin/env bash
# Builds both programs and runs the worked example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
work=$(mktemp -d)
cp examples/*.CMD "$work"/ 2>/dev/null || true
cd "$work"
printf 'HELP\nQUIT\n' | "$OLDPWD/build/STRATAFIT" | tr -d '\r'
