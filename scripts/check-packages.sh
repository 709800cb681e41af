#!/usr/bin/env bash
# Makes the packages of a build with cpack, checks the Debian packages with
# lintian (errors fail), unpacks them into a clean directory with dpkg -x and
# builds and runs the package consumer project against that directory alone.
#   scripts/check-packages.sh [build-dir]      (default: build/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
[[ $build = /* ]] || build=$root/$build
say() { echo "check-packages: $*"; }

[[ -f $build/CPackConfig.cmake ]] || { say "$build is not a configured build"; exit 1; }
rm -f "$build"/*.deb "$build"/*.tar.gz
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
mapfile -t debs < <(ls "$build"/*.deb)
((${#debs[@]} >= 2)) || { say "cpack made no Debian packages"; exit 1; }
ls "$build"/vesk-*.tar.gz >/dev/null || { say "cpack made no .tar.gz"; exit 1; }
say "packages: $(cd "$build" && ls *.deb *.tar.gz | tr '\n' ' ')"

# lintian: errors fail, warnings are shown. Running as root is only advised against.
lint=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v '^running with root privileges' || true)
[[ -z $lint ]] || printf '%s\n' "$lint"
if grep -q '^E:' <<<"$lint"; then say "lintian reports errors"; exit 1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for deb in "${debs[@]}"; do dpkg -x "$deb" "$work/root"; done
# The library directory is GNUInstallDirs' choice: lib, lib64 or a multiarch one.
libvesk=$(find "$work/root/usr" -name 'libvesk.so.3' -print -quit)
[[ -n $libvesk ]] || { say "the packages hold no libvesk.so.3"; exit 1; }
libdir=$(dirname "$libvesk")
with_qt=OFF
compgen -G "$libdir/libvesk_qt.so.*" >/dev/null && with_qt=ON
with_gltf=OFF
[[ -f $libdir/libvesk_gltf.a ]] && with_gltf=ON
cmake -S "$root/tests/consumer" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/root/usr" \
    -DWITH_REFERENCE=ON -DWITH_QT=$with_qt -DWITH_GLTF=$with_gltf >/dev/null
cmake --build "$work/build" >/dev/null
export LD_LIBRARY_PATH="$libdir"
out=$("$work/build/consumer")
[[ $out == "vesk 3.0.0 |world|cube 2"* ]] || { say "consumer printed '$out'"; exit 1; }
out=$("$work/build/consumer_reference")
[[ $out == "reference Mesh 1"* ]] || { say "reference consumer printed '$out'"; exit 1; }
if [[ $with_qt == ON ]]; then
    QT_QPA_PLATFORM=offscreen "$work/build/consumer_qt" >/dev/null || { say "the Qt consumer failed"; exit 1; }
fi
if [[ $with_gltf == ON ]]; then
    "$work/build/consumer_gltf" >/dev/null || { say "the glTF consumer failed"; exit 1; }
fi
if [[ -d $work/root/usr/lib/python3/dist-packages/vesk ]]; then
    PYTHONPATH="$work/root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
        'import vesk, vesk.reference; assert vesk.VersionInfo.getMajorVersion() == 3' ||
        { say "the Python module of python3-vesk does not import"; exit 1; }
fi
say "the consumers (core, reference, and the Qt, glTF and Python components where packaged) build and run against the unpacked packages"
