#!/usr/bin/env bash
# Builds the library, the reference and glTF runtimes and their C++ tests with line coverage
# (g++ --coverage), runs the tests and prints gcovr's line-coverage summary of src/ and include/,
# the line coverage of each component, then the core's public functions that no test reached.
# Qt and Python stay off: they would make the run several times longer.
#   scripts/coverage.sh          (build directory: build-coverage/, or BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build-coverage}
command -v gcovr >/dev/null || { echo "coverage: gcovr is missing: apt-get install gcovr"; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS="--coverage" -DCMAKE_EXE_LINKER_FLAGS="--coverage" \
    -DCMAKE_SHARED_LINKER_FLAGS="--coverage" -DVESK_BUILD_BENCHMARKS=OFF \
    -DVESK_BUILD_EXAMPLES=OFF -DVESK_BUILD_PYTHON=OFF -DVESK_BUILD_REFERENCE=ON \
    -DVESK_BUILD_GLTF=ON -DVESK_BUILD_QT=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error -E package_consumer >/dev/null

json=$(mktemp)
parts=$(mktemp)
trap 'rm -f "$json" "$parts"' EXIT
gcovr -r "$root" --object-directory "$build" --filter 'src/' --filter 'include/' \
    --exclude-unreachable-branches --print-summary --json "$json" -j "$(nproc)" --txt -
# Component sources without their tests, for the per-component lines below.
gcovr -r "$root" --object-directory "$build" --filter 'src/' --filter 'include/' \
    --filter '(reference|gltf|qt|geometry)/(src|include)/' \
    --exclude-unreachable-branches --json "$parts" -j "$(nproc)" >/dev/null
/usr/bin/python3 - "$json" "$parts" <<'PY'
import json, sys
totals = {}
for f in json.load(open(sys.argv[2]))["files"]:
    top = f["file"].split("/")[0]
    part = "core" if top in ("src", "include") else top
    lines = [l for l in f["lines"] if not l.get("gcovr/noncode")]
    done = sum(1 for l in lines if l["count"] > 0)
    t = totals.setdefault(part, [0, 0])
    t[0] += done
    t[1] += len(lines)
print("line coverage per component:")
for part in ("core", "reference", "gltf", "qt", "geometry"):
    if part in totals and totals[part][1]:
        done, total = totals[part]
        print(f"  {part:<10} {100.0 * done / total:5.1f}% ({done} of {total} lines)")
    else:
        print(f"  {part:<10} not built")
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
