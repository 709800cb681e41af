#!/usr/bin/env bash
# Builds the fuzzers with clang and the sanitizers, then runs each for about
# a minute on a scratch copy of its seed corpus (fuzz/corpus/<name>): the
# path-string one, the reference runtime's scene loader, then the glTF
# loader. Fails on any crash, sanitizer report or broken round trip; prints
# the coverage each fuzzer reached in the code under test.
#   VESK_FUZZ_SECONDS  run time of each (default 60)
#   VESK_FUZZ_BUILD    build directory (default <repo>/build-fuzz)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VESK_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${VESK_FUZZ_SECONDS:-60}"
fuzzers=(pathString referenceLoad gltfLoad)

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DVESK_BUILD_FUZZERS=ON -DVESK_SANITIZE=ON \
    -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_EXAMPLES=OFF -DVESK_BUILD_BENCHMARKS=OFF \
    -DVESK_BUILD_PYTHON=OFF -DVESK_BUILD_QT=OFF
cmake --build "$build" --target "${fuzzers[@]/%/Fuzz}"

# The run adds inputs to its corpus; keep the checked-in seeds as they are.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz/artifacts"
summary=()
for fuzzer in "${fuzzers[@]}"; do
    seeds=${fuzzer%Load}
    mkdir -p "$scratch/$fuzzer"
    cp "$root"/fuzz/corpus/"$seeds"/* "$scratch/$fuzzer"/
    log="$build/fuzz/$fuzzer.log"
    status=0
    "$build/fuzz/${fuzzer}Fuzz" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
        -timeout=10 -artifact_prefix="$build/fuzz/artifacts/$fuzzer-" "$scratch/$fuzzer" \
        >"$log" 2>&1 || status=$?
    if ((status != 0)); then
        tail -n 60 "$log"
        echo "fuzz: ${fuzzer}Fuzz failed (status $status); its input is in $build/fuzz/artifacts/"
        exit "$status"
    fi
    # The last status line ("#N DONE cov: C ft: F ...") holds the final coverage.
    final=$(grep -E '^#[0-9]+[[:space:]].*cov: [0-9]+' "$log" | tail -n 1 || true)
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$final")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$final")
    runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$final")
    summary+=("$(printf '%-18s coverage %6s points, %7s features, %9s runs' \
        "${fuzzer}Fuzz" "${cov:-?}" "${ft:-?}" "${runs:-?}")")
done
echo "fuzz: final coverage of the code under test"
printf '  %s\n' "${summary[@]}"
