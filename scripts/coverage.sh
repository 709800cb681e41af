#!/usr/bin/env bash
# Builds the library and its own C++ tests (no components) with line coverage (g++ --coverage),
# runs the tests and prints gcovr's line-coverage summary of src/ and include/,
# then the public functions that no test reached.
#   scripts/coverage.sh          (build directory: build-coverage/, or BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build-coverage}
command -v gcovr >/dev/null || { echo "coverage: gcovr is missing: apt-get install gcovr"; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS="--coverage" -DCMAKE_EXE_LINKER_FLAGS="--coverage" \
    -DCMAKE_SHARED_LINKER_FLAGS="--coverage" -DVESK_BUILD_BENCHMARKS=OFF \
    -DVESK_BUILD_EXAMPLES=OFF -DVESK_BUILD_PYTHON=OFF -DVESK_BUILD_GLTF=OFF -DVESK_BUILD_QT=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error -E package_consumer >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
gcovr -r "$root" --object-directory "$build" --filter 'src/' --filter 'include/' \
    --exclude-unreachable-branches --print-summary --json "$json" -j "$(nproc)" --txt -
/usr/bin/python3 - "$json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
missed = []
for f in data["files"]:
    for fn in f.get("functions", []):
        if fn.get("execution_count", 0) == 0 and "Vesk_v3::" in fn["name"]:
            missed.append(f"{f['file']}:{fn['lineno']}: {fn['name']}")
print(f"public functions no test reached: {len(missed)}")
for m in sorted(set(missed)):
    print("  " + m)
PY
