#!/bin/bash
# Checks that the modules of the given folders include each other one way
# only.  A module is a .h file with its .cpp (and any *_logic/*_graph or
# other file of the same stem): "a -> b" when a file of module a includes
# "b.h".  The edges go to tsort, which names a loop when there is one.
# Usage: tools/include_cycles.sh [folder ...]   (default: kvtask kvwm)
# Exit status: 0 when no folder has a loop, 1 otherwise.
set -u
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- kvtask kvwm
status=0
for dir in "$@"; do
    edges=$(mktemp)
    while IFS= read -r file; do
        from=${file%.*}
        from=${from%_internal}   # an internal header belongs to its module
        # every quoted include of a header inside this tree
        grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+\.h"' "$file" |
            sed -E 's/.*"([^"]+)\.h"/\1/' |
            while IFS= read -r to; do
                [ -f "$to.h" ] || continue
                to=${to%_internal}
                case "$to" in "$dir"/*) ;; *) continue ;; esac
                [ "$to" = "$from" ] && continue
                echo "$from $to"
            done
    done < <(find "$dir" -name '*.cpp' -o -name '*.h' | sort) > "$edges"
    if out=$(tsort "$edges" 2>&1 >/dev/null) && [ -z "$out" ]; then
        echo "$dir: $(wc -l < "$edges") include edges, no loop"
    else
        echo "$dir: include loop:"
        echo "$out" | sed -E 's/^tsort: .*input contains a loop:/  loop:/; t; s/^tsort: /  /; s/^/  /'
        status=1
    fi
    rm -f "$edges"
done
exit $status
