#!/usr/bin/env bash
# Draws vesk-outliner (on an Xvfb display, for its 3D view). Without arguments: the studio scene, written
# to docs/images/outliner.png (the picture in the README). With a model
# (a .vsc scene, or a .gltf/.glb file): that model, written to OUT.png
# (default: /tmp/vesk-outliner.png), with SELECT (a path string) selected:
#   scripts/outliner-screenshot.sh [MODEL [OUT.png [SELECT]]]
# BUILD_DIR selects the build directory (default: build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake --build "$build" --target vesk-outliner
# The 3D view needs OpenGL, which the offscreen platform lacks: draw on an
# Xvfb display with Mesa where xvfb-run is installed.
run=(env QT_QPA_PLATFORM=offscreen)
if command -v xvfb-run >/dev/null 2>&1; then
    run=(env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24")
else
    echo "outliner-screenshot: xvfb-run is missing (apt-get install xvfb xauth libgl1-mesa-dri): the 3D view stays empty" >&2
fi
if [ $# -eq 0 ]; then
    out="$root/docs/images/outliner.png"
    "${run[@]}" "$build/examples/outliner/vesk-outliner" \
        --screenshot "$out" --demo --select "|studio|table|top" \
        "$root/examples/outliner/studio.vsc"
else
    out=${2:-/tmp/vesk-outliner.png}
    select=()
    if [ $# -ge 3 ]; then select=(--select "$3"); fi
    "${run[@]}" "$build/examples/outliner/vesk-outliner" \
        --screenshot "$out" "${select[@]}" "$1"
fi
echo "wrote $out"
