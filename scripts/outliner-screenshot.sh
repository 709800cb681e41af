#!/usr/bin/env bash
# Draws vesk-outliner offscreen on the studio scene and writes
# docs/images/outliner.png (the picture in the README). BUILD_DIR selects the
# build directory (default: build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake --build "$build" --target vesk-outliner
QT_QPA_PLATFORM=offscreen "$build/examples/outliner/vesk-outliner" \
    --screenshot "$root/docs/images/outliner.png" --demo --select "|studio|table|top" \
    "$root/examples/outliner/studio.vsc"
echo "wrote $root/docs/images/outliner.png"
