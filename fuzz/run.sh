#!/usr/bin/env bash
# Builds the path-string fuzzer with clang and the sanitizers, then runs it
# for about a minute on a scratch copy of the seed corpus. Fails on any crash,
# sanitizer report or broken round trip.
#   VESK_FUZZ_SECONDS  run time (default 60)
#   VESK_FUZZ_BUILD    build directory (default <repo>/build-fuzz)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESK_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${VESK_FUZZ_SECONDS:-60}"

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DVESK_BUILD_FUZZERS=ON -DVESK_SANITIZE=ON \
    -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_EXAMPLES=OFF
cmake --build "$build" --target pathStringFuzz

# The run adds inputs to its corpus; keep the checked-in seeds as they are.
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
cp "$root"/fuzz/corpus/pathString/* "$corpus"/

mkdir -p "$build/fuzz/artifacts"
"$build/fuzz/pathStringFuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/artifacts/" "$corpus"
