#!/bin/bash
# Formats the tree's C and C++ files by .clang-format.
#   tools/format.sh           rewrite every file that differs
#   tools/format.sh --check   change nothing; list the files that differ, exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--check" ]; then
    bad=0
    for f in "${files[@]}"; do
        if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
            echo "not formatted: $f"
            bad=1
        fi
    done
    [ $bad -eq 0 ] && echo "all ${#files[@]} files follow .clang-format"
    exit $bad
fi
clang-format -i "${files[@]}"
