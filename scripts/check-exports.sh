#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that each shared library of a build exports only the project's own
# API: no symbol of namespace std (a standard-library template instance over
# the API's types, which default visibility exports unless cmake/exports.map
# keeps it inside). A function of the API that returns a std type is fine.
#   scripts/check-exports.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
[[ $build = /* ]] || build=$root/$build
libs=$(find "$build" -maxdepth 2 -name 'libvesk*.so.[0-9]*' -type f | sort)
[[ -n $libs ]] || { echo "check-exports: no libvesk*.so in $build; build first"; exit 1; }
status=0
for lib in $libs; do
    found=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt | /usr/bin/python3 -c '
import re, sys
prefixes = re.compile(r"^(typeinfo name for |typeinfo for |vtable for |VTT for |guard variable for "
                      r"|non-virtual thunk to |virtual thunk to |covariant return thunk to )")
ours = ("Vesk_v3::", "VeskQt::", "VeskGeometry::", "VeskRef::", "VeskGltf::")
for line in sys.stdin:
    name = prefixes.sub("", line.strip())
    # Skip a return type: the entity is what follows the first blank at
    # template depth 0 (function templates carry their return type).
    depth, start = 0, 0
    for i, ch in enumerate(name):
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif ch == " " and depth == 0:
            start = i + 1
            break
    entity = name[start:] if start and not name[start:].startswith(("const", "&", "*")) else name
    if entity.startswith("std::") or (entity == name and name.startswith("std::")):
        if not entity.startswith(ours):
            print(line.strip())
')
    if [[ -n $found ]]; then
        echo "$found" | head -n 20
        echo "check-exports: $(basename "$lib") exports $(echo "$found" | wc -l) symbol(s) of namespace std (above)"
        status=1
    else
        echo "check-exports: $(basename "$lib") exports only the project's own symbols"
    fi
done
exit $status
