#!/usr/bin/env bash
# Builds everything with warnings as errors (installing missing packages
# first) and runs every test. BUILD_DIR selects the build directory (default:
# build/); extra arguments are passed to the CMake configure step.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}

"$root/scripts/ensure-deps.sh"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WARNINGS_AS_ERRORS=ON \
    -DVESK_BUILD_TESTS=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error
