#!/usr/bin/env bash
# Configures the build directory build/ (Release) with the given options.
# A new build directory uses Ninja when it is installed; an existing one
# keeps its generator and every option it was given before.
#   scripts/configure.sh [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
