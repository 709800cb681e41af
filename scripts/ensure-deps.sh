#!/usr/bin/env bash
# Checks for what building and testing Vesk needs and installs what is missing
# from Debian's packages. Safe to run repeatedly: it installs nothing when all
# is present.
set -euo pipefail

say() { echo "ensure-deps: $*" >&2; }
die() { say "$*"; exit 1; }

missing=()

# Debian packages checked by dpkg status (the libraries have no command to probe).
# Build tools and test libraries; the Python module (Debian's python3 with
# pybind11, pytest and mypy's stubtest); the glTF runtime (tinygltf) and its
# sample files; the Qt integration (Qt 6; its 3D view is tested under Xvfb with Mesa); the
# shell's line editing; the release checks (doxygen, libabigail, lintian, gcovr).
packages=(
    cmake ninja-build g++ clang git libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
    python3 python3-dev python3-pytest python3-mypy python3-numpy pybind11-dev
    libtinygltf-dev nlohmann-json3-dev assimp-testmodels
    qt6-base-dev libqt6opengl6-dev xvfb xauth libgl1-mesa-dri
    libedit-dev
    doxygen abigail-tools lintian gcovr clang-format clang-tidy ccache
)
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

# Commands, in case a tool comes from somewhere other than its Debian package.
declare -A commandPackage=([cmake]=cmake [ninja]=ninja-build [g++]=g++ [clang++]=clang [git]=git)
for cmd in "${!commandPackage[@]}"; do
    if ! command -v "$cmd" >/dev/null 2>&1; then
        pkg=${commandPackage[$cmd]}
        [[ " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
    fi
done

if ((${#missing[@]} > 0)); then
    say "missing packages: ${missing[*]}"
    if [[ $(id -u) -eq 0 ]]; then
        sudo=()
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo=(sudo -n)
    else
        die "cannot install ${missing[*]}: not root and no password-less sudo. Install them with: apt-get install -y ${missing[*]}"
    fi
    say "installing with apt-get: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get update </dev/null; then
        die "apt-get update failed; cannot install ${missing[*]}"
    fi
    if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null; then
        die "apt-get install failed for: ${missing[*]}"
    fi
fi

# CMake must be 3.25 or newer.
version=$(cmake --version | head -n 1 | sed -E 's/[^0-9]*([0-9]+\.[0-9]+(\.[0-9]+)?).*/\1/')
major=${version%%.*}
rest=${version#*.}
minor=${rest%%.*}
if ((major < 3 || (major == 3 && minor < 25))); then
    die "cmake $version is too old: 3.25 or newer is needed"
fi

# The Khronos glTF validator, which the glTF runtime's tests run on every
# file they save: installed from npm once into a cache folder (the tests find
# it there; CMake's VESK_GLTF_VALIDATOR_DIR names the same folder). Without
# node and npm the tests say so and skip that check.
validator_dir=${VESK_GLTF_VALIDATOR_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk/gltf-validator}
validator_version=2.0.0-dev.3.10
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    say "node or npm is missing: the glTF tests will skip the Khronos validator"
elif [[ ! -f "$validator_dir/node_modules/gltf-validator/package.json" ]] ||
    ! grep -q "\"version\": \"$validator_version\"" "$validator_dir/node_modules/gltf-validator/package.json"; then
    say "installing gltf-validator $validator_version from npm into $validator_dir"
    mkdir -p "$validator_dir"
    npm install --prefix "$validator_dir" --no-save --no-audit --no-fund \
        "gltf-validator@$validator_version" </dev/null >&2 ||
        die "npm install gltf-validator failed"
fi
