#!/usr/bin/env bash
# The include graph between the program's folders.
#   tools/layering/include-graph.sh [ROOT]          prints "from -> to (includes)" for each pair of
#                                                   folders, marking those against the order
#   tools/layering/include-graph.sh --check [ROOT]  checks every include against the layers of
#                                                   tools/layering/layers.txt (one folder a layer);
#                                                   exit 1 on a breach
# ROOT is the source tree (default: the one this script is in). Every top-level folder that holds
# sources is a node, except tests/, tools/ and bench/, which may use everything. Only quoted
# includes with a folder ("com232/Frames.h") count. The check also fails on a source folder that
# layers.txt does not list, and on a Qt header included outside the engine.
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

# The folders of the program: every top-level folder with a source in it.
folders=()
for d in */; do
    d=${d%/}
    case "$d" in tests | tools | bench | build*) continue ;; esac
    if [ -n "$(find "$d" -type f \( -name '*.h' -o -name '*.cpp' \) -print -quit)" ]; then folders+=("$d"); fi
done

# "file<TAB>included header" for every project include.
includes() {
    find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | LC_ALL=C sort |
        while read -r f; do
            sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$f" |
                while read -r inc; do printf '%s\t%s\n' "$f" "$inc"; done
        done
}

status=0
if [ "$check" = 1 ]; then
    # Qt is the engine's alone.
    qt=$(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -not -path 'engine/*' -print0 |
        xargs -0 grep -l -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' 2>/dev/null || true)
    for f in $qt; do
        printf '%s includes a Qt header: only the engine may\n' "$f"
        status=1
    done
fi

includes | awk -F'\t' -v layers="$layers" -v check="$check" -v folders="${folders[*]}" '
    function top(p) { sub(/\/.*$/, "", p); return p }
    BEGIN {
        while ((getline line < layers) > 0) {
            sub(/#.*/, "", line)
            k = split(line, w, /[[:space:]]+/)
            if (w[1] == "") { for (i = 1; i < k; ++i) w[i] = w[i + 1]; --k }
            if (w[1] == "layer") rank[w[2]] = ++nlayers
            else if (w[1] != "") { printf "%s: only \"layer FOLDER\" lines are known: %s\n", layers, line; bad = 1 }
        }
        n = split(folders, f, " ")
        for (i = 1; i <= n; ++i) {
            isFolder[f[i]] = 1
            if (check && !(f[i] in rank)) { printf "%s/: a source folder that is in no layer\n", f[i]; bad = 1 }
        }
    }
    {
        from = top($1); to = top($2)
        if (from == to || !(to in isFolder)) next
        if (!check) { edges[from " -> " to]++; next }
        if (rank[to] < rank[from]) next
        printf "%s includes %s: %s may not use %s (tools/layering/layers.txt)\n", $1, $2, from, to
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
        if (!bad) printf "layers kept: %d folders, no include against the order\n", nlayers
        exit bad
    }' || status=1
exit $status
