#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the sources of the core, the
# reference and glTF runtimes and the geometry component (and the headers they include)
# in a configured build; any finding fails.
#   scripts/check-tidy.sh [build-dir]     (default: build/, needs compile_commands.json)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
[[ $build = /* ]] || build=$root/$build
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[[ -n $runner ]] || { echo "check-tidy: run-clang-tidy is missing: apt-get install clang-tidy"; exit 1; }
[[ -f $build/compile_commands.json ]] || { echo "check-tidy: no compile_commands.json in $build"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# g++-only flags in the compile database mean nothing to clang-tidy.
if ! "$runner" -quiet -p "$build" -j "$(nproc)" \
        -extra-arg=-Wno-unknown-warning-option "$root/(src|reference|gltf|geometry)/.*\.cpp" >"$log" 2>&1 ||
        grep -qE '(warning|error): ' "$log"; then
    grep -E '(warning|error): ' "$log" | sed -E 's/\x1b\[[0-9;]*m//g' | sort -u
    echo "check-tidy: clang-tidy has findings (above)"
    exit 1
fi
echo "check-tidy: no findings in src/, reference/, gltf/ and geometry/"
