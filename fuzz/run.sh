#!/usr/bin/env bash
# Builds the fuzzers with clang and the sanitizers, then runs each for about
# a minute on a scratch copy of its seed corpus: the path-string one, then
# the glTF loader. Fails on any crash, sanitizer report or broken round trip.
#   VESK_FUZZ_SECONDS  run time of each (default 60)
#   VESK_FUZZ_BUILD    build directory (default <repo>/build-fuzz)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESK_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${VESK_FUZZ_SECONDS:-60}"

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DVESK_BUILD_FUZZERS=ON -DVESK_SANITIZE=ON \
    -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_EXAMPLES=OFF -DVESK_BUILD_BENCHMARKS=OFF \
    -DVESK_BUILD_PYTHON=OFF -DVESK_BUILD_QT=OFF
cmake --build "$build" --target pathStringFuzz gltfLoadFuzz

# The run adds inputs to its corpus; keep the checked-in seeds as they are.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz/artifacts"
for fuzzer in pathString gltfLoad; do
    seeds=${fuzzer%Load}
    mkdir -p "$scratch/$fuzzer"
    cp "$root"/fuzz/corpus/"$seeds"/* "$scratch/$fuzzer"/
    "$build/fuzz/${fuzzer}Fuzz" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
        -timeout=10 -artifact_prefix="$build/fuzz/artifacts/$fuzzer-" "$scratch/$fuzzer"
done
