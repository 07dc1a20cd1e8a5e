#!/usr/bin/env bash
# Builds everything (Release) into build/ and runs every test. Options are
# passed on to cmake, e.g. scripts/test.sh -DSTRATAFIT_WERROR=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/configure.sh -DBUILD_TESTING=ON "$@"
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
