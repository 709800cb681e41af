#!/usr/bin/env bash
# Runs the benchmark suite with repetitions and prints, for every pair
# "<case>/vesk" + "<case>/baseline_<what>", the median of each side, their
# ratio (library / baseline) and the pair's target where it has one, one line
# per pair, then the worst ratio and the worst pair against its target. When
# the Python module is built, the Python speed pairs (python/bench/speed.py)
# follow, with their own worst ratio.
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
# The Python module's pairs against pure Python join the report.
if [[ -d $build/python/vesk ]]; then
    PYTHONPATH=$build/python /usr/bin/python3 "$root/python/bench/pairs.py" --append "$out" "${1:-.}"
fi
# The viewport's pairs need a display: run under Xvfb when it is there.
viewport=$build/bench/vesk-bench-viewport
if [[ -x $viewport ]] && command -v xvfb-run >/dev/null && [[ ViewportFrame =~ ${1:-.} || -z ${1:-} ]]; then
    shown=$(mktemp)
    xvfb-run -a -s "-screen 0 1280x1024x24" "$viewport" --benchmark_repetitions="${VESK_BENCH_REPETITIONS:-5}" \
        --benchmark_report_aggregates_only=true --benchmark_out="$shown" \
        --benchmark_out_format=json >/dev/null
    /usr/bin/python3 - "$out" "$shown" <<'PY'
import json, sys
main, extra = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:3])
main["benchmarks"] += extra["benchmarks"]
json.dump(main, open(sys.argv[1], "w", encoding="utf-8"))
PY
    rm -f "$shown"
fi
/usr/bin/python3 "$root/bench/ratios.py" "$out"
speed=$root/python/bench/speed.py
if [[ -f $speed && -d $build/python/vesk ]] && { [[ -z ${1:-} ]] || [[ python =~ ${1} ]]; }; then
    echo
    echo "Python pairs (python/bench/speed.py):"
    PYTHONPATH=$build/python /usr/bin/python3 "$speed" | tee "$out"
    worst=$(grep -oE 'x[0-9]+\.[0-9]+' "$out" | tr -d x | sort -g | tail -1 || true)
    [[ -n $worst ]] && echo "worst Python ratio: $worst"
fi
