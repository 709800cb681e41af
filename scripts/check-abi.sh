#!/usr/bin/env bash
# Compares the ABI of a build's shared libraries (libvesk.so.<major> and, when
# built, libvesk_qt.so.<major>) with the recorded baselines abi/<soname>.abi
# (libabigail's abidw/abidiff, public headers only).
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
# check_library <library file> <public headers folder>
check_library() {
    local lib=$1 headers=$2
    local soname baseline current report rc added old
    soname=$(basename "$lib")
    baseline=$root/abi/$soname.abi

    current=$(mktemp)
    # Only what the public headers declare is the ABI; the path prefix is dropped
    # so that the record does not depend on where the tree was checked out.
    abidw --headers-dir "$headers" --drop-private-types --no-corpus-path --no-comp-dir-path --short-locs --type-id-style hash \
        --out-file "$current" "$lib"

    if ((update)); then
        mkdir -p "$root/abi"
        sed "s|$root/||g" "$current" >"$baseline"
        say "recorded the ABI of $soname in ${baseline#$root/}"
        return 0
    fi

    if [[ ! -f $baseline ]]; then
        # A new major version starts without a baseline: say so, do not fail.
        old=$(ls "$root"/abi/${soname%.so.*}.so.*.abi 2>/dev/null | head -n 1 || true)
        if [[ -n $old ]]; then
            say "the SONAME changed to $soname (baseline ${old#$root/}): incompatible changes are allowed;" \
                "record the new baseline with scripts/check-abi.sh --update"
            return 0
        fi
        say "no baseline for $soname in abi/; record one with scripts/check-abi.sh --update"
        return 1
    fi

    set +e
    report=$(abidiff --no-added-syms --headers-dir2 "$headers" "$baseline" "$current" 2>&1)
    rc=$?
    added=$(abidiff --headers-dir2 "$headers" "$baseline" "$current" 2>&1 | grep -E 'Added|added' || true)
    set -e
    # abidiff's exit status is a bit field: 1 error, 2 usage, 4 change, 8 incompatible change.
    if ((rc & 3)); then
        printf '%s\n' "$report"
        say "abidiff failed ($rc)"
        return 1
    fi
    if ((rc & 8)); then
        printf '%s\n' "$report"
        say "incompatible ABI change in $soname: raise the major version (SONAME) or undo the change"
        return 1
    fi
    if ((rc & 4)) || [[ -n $added ]]; then
        abidiff --headers-dir2 "$headers" "$baseline" "$current" || true
        say "compatible ABI change in $soname (additions): fine; record it with --update when released"
        return 0
    fi
    say "the ABI of $soname matches ${baseline#$root/}"
    rm -f "$current"
}

status=0
lib=$(ls "$build"/libvesk.so.[0-9]* 2>/dev/null | grep -E 'libvesk\.so\.[0-9]+$' | head -n 1 || true)
[[ -n $lib ]] || { say "no libvesk.so.<major> in $build; build first"; exit 1; }
check_library "$lib" "$root/include" || status=1
qtlib=$(ls "$build"/qt/libvesk_qt.so.[0-9]* 2>/dev/null | grep -E 'libvesk_qt\.so\.[0-9]+$' | head -n 1 || true)
if [[ -n $qtlib ]]; then
    check_library "$qtlib" "$root/qt/include" || status=1
else
    say "no libvesk_qt in $build (the Qt integration is not built): not checked"
fi
exit $status
