#!/usr/bin/env bash
# Compares the ABI of a build's libvesk.so.<major> with the recorded baseline
# abi/libvesk.so.<major>.abi (libabigail's abidw/abidiff, public headers only).
#   scripts/check-abi.sh [build-dir]            check (default build dir: build/)
#   scripts/check-abi.sh --update [build-dir]   record the build's ABI as the baseline
# An incompatible change fails unless the SONAME changed with it; a compatible
# addition passes and is reported. The build needs debug information
# (RelWithDebInfo or Debug), as scripts/test.sh builds it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
update=0
if [[ ${1:-} == --update ]]; then update=1; shift; fi
build=${1:-${BUILD_DIR:-$root/build}}
[[ $build = /* ]] || build=$root/$build
say() { echo "check-abi: $*"; }

command -v abidw >/dev/null && command -v abidiff >/dev/null ||
    { say "abidw/abidiff are missing: apt-get install abigail-tools"; exit 1; }
lib=$(ls "$build"/libvesk.so.[0-9]* 2>/dev/null | grep -E 'libvesk\.so\.[0-9]+$' | head -n 1 || true)
[[ -n $lib ]] || { say "no libvesk.so.<major> in $build; build first"; exit 1; }
soname=$(basename "$lib")
baseline=$root/abi/$soname.abi

current=$(mktemp)
trap 'rm -f "$current"' EXIT
# Only what the public headers declare is the ABI; the path prefix is dropped
# so that the record does not depend on where the tree was checked out.
abidw --headers-dir "$root/include" --drop-private-types --no-corpus-path --no-comp-dir-path --short-locs --type-id-style hash \
    --out-file "$current" "$lib"

if ((update)); then
    mkdir -p "$root/abi"
    sed "s|$root/||g" "$current" >"$baseline"
    say "recorded the ABI of $soname in ${baseline#$root/}"
    exit 0
fi

if [[ ! -f $baseline ]]; then
    # A new major version starts without a baseline: say so, do not fail.
    old=$(ls "$root"/abi/libvesk.so.*.abi 2>/dev/null | head -n 1 || true)
    if [[ -n $old ]]; then
        say "the SONAME changed to $soname (baseline ${old#$root/}): incompatible changes are allowed;" \
            "record the new baseline with scripts/check-abi.sh --update"
        exit 0
    fi
    say "no baseline for $soname in abi/; record one with scripts/check-abi.sh --update"
    exit 1
fi

set +e
report=$(abidiff --no-added-syms --headers-dir2 "$root/include" "$baseline" "$current" 2>&1)
rc=$?
added=$(abidiff --headers-dir2 "$root/include" "$baseline" "$current" 2>&1 | grep -E 'Added|added' || true)
set -e
# abidiff's exit status is a bit field: 1 error, 2 usage, 4 change, 8 incompatible change.
if ((rc & 3)); then
    printf '%s\n' "$report"
    say "abidiff failed ($rc)"
    exit 1
fi
if ((rc & 8)); then
    printf '%s\n' "$report"
    say "incompatible ABI change in $soname: raise the major version (SONAME) or undo the change"
    exit 1
fi
if ((rc & 4)) || [[ -n $added ]]; then
    abidiff --headers-dir2 "$root/include" "$baseline" "$current" || true
    say "compatible ABI change in $soname (additions): fine; record it with --update when released"
    exit 0
fi
say "the ABI of $soname matches ${baseline#$root/}"
