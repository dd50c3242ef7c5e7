#!/usr/bin/env bash
# The include graph between the program's folders.
#   tools/layering/include-graph.sh [ROOT]          prints "from -> to (includes)" for each pair of
#                                                   layers (folders, and the headers that are layers
#                                                   of their own), marking those against the order
#   tools/layering/include-graph.sh --check [ROOT]  checks every include against the layers of
#                                                   tools/layering/layers.txt; exit 1 on a breach
# ROOT is the source tree (default: the one this script is in). Only quoted includes with a folder
# ("com232/Frames.h") count; tests, tools and benchmarks are not part of the graph.
set -euo pipefail

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="${1:-$here/../..}"
layers="$here/layers.txt"
cd "$root"

folders=(app com232 sensors recording display config ui password printing plant)
# "file<TAB>included header" for every project include.
includes() {
    find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | LC_ALL=C sort |
        while read -r f; do
            sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$f" |
                while read -r inc; do printf '%s\t%s\n' "$f" "$inc"; done
        done
}

includes | awk -F'\t' -v layers="$layers" -v check="$check" '
    function dir(p) { sub(/\/[^\/]*$/, "", p); return p }
    # The layer of a file: itself when it is a layer of its own, else its folder.
    function unit(p) { return (p in rank) ? p : dir(p) }
    BEGIN {
        while ((getline line < layers) > 0) {
            sub(/#.*/, "", line)
            k = split(line, w, /[[:space:]]+/)
            if (w[1] == "") { for (i = 1; i < k; ++i) w[i] = w[i + 1]; --k }
            if (w[1] == "layer") rank[w[2]] = ++nlayers
            else if (w[1] == "allow" && w[3] == "->") { allowFrom[++nallow] = w[2]; allowTo[nallow] = w[4] }
        }
        bad = 0
    }
    !check {
        from = unit($1); to = unit($2)
        if (from != to) edges[from " -> " to]++
        next
    }
    {
        file = $1; inc = $2
        from = unit(file); to = unit(inc)
        if (from == to) next
        if (!(from in rank)) { printf "%s: not in any layer\n", file; bad = 1; next }
        if (!(to in rank)) next # not a project folder (a system path, say)
        if (rank[to] < rank[from]) next
        for (a = 1; a <= nallow; ++a)
            if (allowTo[a] == inc && (allowFrom[a] == "*" || allowFrom[a] == file || allowFrom[a] == dir(file))) {
                used[a] = 1
                next
            }
        printf "%s includes %s: %s may not use %s (tools/layering/layers.txt)\n", file, inc, from, to
        bad = 1
    }
    END {
        if (!check) {
            for (e in edges) {
                split(e, ft, " -> ")
                against = (ft[1] in rank) && (ft[2] in rank) && rank[ft[2]] >= rank[ft[1]]
                printf "%s (%d)%s\n", e, edges[e], against ? "  against the order" : "" | "LC_ALL=C sort"
            }
            exit 0
        }
        for (a = 1; a <= nallow; ++a)
            if (!(a in used)) {
                printf "allow %s -> %s matches no include any more: strike it from tools/layering/layers.txt\n", allowFrom[a], allowTo[a]
                bad = 1
            }
        if (!bad) printf "layers kept: %d layers, %d known exceptions\n", nlayers, nallow
        exit bad
    }'
