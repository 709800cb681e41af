#!/usr/bin/env bash
# Draws vesk-outliner offscreen. Without arguments: the studio scene, written
# to docs/images/outliner.png (the picture in the README). With a model
# (a .vsc scene, or a .gltf/.glb file): that model, written to OUT.png
# (default: /tmp/vesk-outliner.png), with SELECT (a path string) selected:
#   scripts/outliner-screenshot.sh [MODEL [OUT.png [SELECT]]]
# BUILD_DIR selects the build directory (default: build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake --build "$build" --target vesk-outliner
if [ $# -eq 0 ]; then
    out="$root/docs/images/outliner.png"
    QT_QPA_PLATFORM=offscreen "$build/examples/outliner/vesk-outliner" \
        --screenshot "$out" --demo --select "|studio|table|top" \
        "$root/examples/outliner/studio.vsc"
else
    out=${2:-/tmp/vesk-outliner.png}
    select=()
    if [ $# -ge 3 ]; then select=(--select "$3"); fi
    QT_QPA_PLATFORM=offscreen "$build/examples/outliner/vesk-outliner" \
        --screenshot "$out" "${select[@]}" "$1"
fi
echo "wrote $out"
