#!/usr/bin/env bash
# Checks that every tracked source and header file names its licence on its
# first line (after a #! line, for scripts): "SPDX-License-Identifier: Apache-2.0".
#   scripts/check-license.sh          check
#   scripts/check-license.sh --fix    add the line where it is missing
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
fix=0
[[ ${1:-} == --fix ]] && fix=1
tag="SPDX-License-Identifier: Apache-2.0"
missing=()
while IFS= read -r f; do
    case "$f" in
        *.py | *.pyi | *.sh | */CMakeLists.txt | CMakeLists.txt | *.cmake) comment="# $tag" ;;
        *) comment="// $tag" ;;
    esac
    first=$(head -n 1 "$f")
    if [[ $first == '#!'* ]]; then first=$(sed -n 2p "$f"); fi
    [[ $first == "$comment" ]] && continue
    if ((fix)); then
        if [[ $(head -c 2 "$f") == '#!' ]]; then
            sed -i "1a $comment" "$f"
        else
            sed -i "1i $comment" "$f"
        fi
    else
        missing+=("$f")
    fi
done < <(git ls-files '*.cpp' '*.h' '*.h.in' '*.py' '*.pyi' | grep -v -E '^(fuzz/corpus|tests/data)/')
if ((${#missing[@]})); then
    printf '  %s\n' "${missing[@]}"
    echo "check-license: ${#missing[@]} files lack the line '$tag' (scripts/check-license.sh --fix adds it)"
    exit 1
fi
echo "check-license: every source and header file carries '$tag'"
