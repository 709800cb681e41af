#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds the core alone and each configuration with one
# component off (tests and benchmarks off): turning a component off must turn
# off what needs it, never fail the configure or the build.
#   scripts/check-components.sh [build-root]   (default: build-components/)
# ccache, when present, shares the objects the configurations have in common.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build-components}
jobs=$(nproc)
mkdir -p "$out"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
declare -A configs=(
    [core-alone]="-DVESK_BUILD_REFERENCE=OFF -DVESK_BUILD_GLTF=OFF -DVESK_BUILD_QT=OFF -DVESK_BUILD_PYTHON=OFF -DVESK_BUILD_EXAMPLES=OFF"
    [no-reference]="-DVESK_BUILD_REFERENCE=OFF"
    [no-gltf]="-DVESK_BUILD_GLTF=OFF"
    [no-qt]="-DVESK_BUILD_QT=OFF"
    [no-python]="-DVESK_BUILD_PYTHON=OFF"
    [no-examples]="-DVESK_BUILD_EXAMPLES=OFF"
)
for name in core-alone no-reference no-gltf no-qt no-python no-examples; do
    dir=$out/$name
    # shellcheck disable=SC2086
    if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_WARNINGS_AS_ERRORS=ON \
            -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF "${launcher[@]}" ${configs[$name]} \
            >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log"
        echo "check-components: $name does not configure"
        exit 1
    fi
    if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
        tail -n 40 "$dir.build.log"
        echo "check-components: $name does not build"
        exit 1
    fi
    echo "check-components: $name configures and builds"
done
