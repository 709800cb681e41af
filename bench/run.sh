#!/usr/bin/env bash
# Runs the benchmark suite with repetitions and prints, for every pair
# "<case>/vesk" + "<case>/baseline_<what>", the median of each side and their
# ratio (library / baseline), one line per pair, then the worst ratio.
#   bench/run.sh [regex]        only the cases matching the regex
#   VESK_BENCH_REPETITIONS      repetitions (default 5)
#   VESK_BENCH_MIN_TIME         seconds per repetition (default 0.2)
#   BUILD_DIR                   build directory (default build/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[[ $build = /* ]] || build=$root/$build
bin=$build/bench/vesk-bench
[[ -x $bin ]] || { echo "bench/run.sh: $bin is missing; build first (scripts/test.sh or cmake --build $build)" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_repetitions="${VESK_BENCH_REPETITIONS:-5}" \
    --benchmark_min_time="${VESK_BENCH_MIN_TIME:-0.2}" \
    --benchmark_report_aggregates_only=true \
    --benchmark_filter="${1:-.}" --benchmark_out="$out" --benchmark_out_format=json >/dev/null
# The Python module's pairs join the report when the module is built.
if [[ -d $build/python/vesk ]]; then
    PYTHONPATH=$build/python /usr/bin/python3 "$root/python/bench/pairs.py" --append "$out" "${1:-.}"
fi
/usr/bin/python3 "$root/bench/ratios.py" "$out"
