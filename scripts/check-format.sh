#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as .clang-format says; it
# never rewrites anything. Fix drift with: scripts/check-format.sh --fix
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing: apt-get install clang-format"; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^fuzz/corpus/')
if [[ ${1:-} == --fix ]]; then
    clang-format -i "${files[@]}"
    exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$log"; then
    grep -E '^[^ ]+:[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort | uniq -c || true
    echo "check-format: the files above drift from .clang-format; run scripts/check-format.sh --fix"
    exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
