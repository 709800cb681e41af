#!/usr/bin/env bash
# Builds everything (installing missing packages first) and runs the main job.
# BUILD_DIR selects the build directory (default: build/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}

"$root/scripts/ensure-deps.sh"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

# The main job; the script's file names are relative to its folder, and the
# shell takes them relative to the current directory.
build=$(cd "$build" && pwd)
cd examples/shell
"$build/examples/shell/vesk-shell" demo.vsh
