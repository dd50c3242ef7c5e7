#!/usr/bin/env bash
# Fuzzes the parsers for a bounded time each.
#   scripts/fuzz.sh [seconds per target] [target...]    (default 45; targets: ini panelfile frames review)
# Builds the libFuzzer targets with clang in build-fuzz, seeds each from its fixtures, and exits
# non-zero when a fuzzer finds a crash or a failed check; the input that did it lands in
# build-fuzz/fuzz-artifacts/<target>/.
set -euo pipefail

seconds="${1:-45}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds] [ini|panelfile|frames|review...]" >&2
    exit 2
fi
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ini panelfile frames review)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

exes=()
for t in "${targets[@]}"; do
    case "$t" in
      ini|panelfile|frames|review) exes+=("kx_fuzz_$t") ;;
      *) echo "unknown fuzz target: $t" >&2; exit 2 ;;
    esac
done

# Line tables are enough for the file and line of every frame in a crash report.
generator=()
[ -f "$build/CMakeCache.txt" ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DKX_FUZZ=ON -DKX_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
    >/dev/null
cmake --build "$build" --target "${exes[@]}" -j2

# One fuzzer keeps one core busy: as many run side by side as there are cores, each with its own
# log, shown whole and in order once all have ended.
jobs=$(nproc 2>/dev/null || echo 2)
logs="$build/fuzz-logs"
mkdir -p "$logs"
fuzz() {
    local t=$1
    # New inputs go to a working corpus in the build directory; the seed fixtures are only read.
    local corpus="$build/fuzz-corpus/$t"
    local artifacts="$build/fuzz-artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    local seeds=()
    local opts=(-max_len=200000 -timeout=30 -rss_limit_mb=2048)
    local asan="${ASAN_OPTIONS:-}"
    case "$t" in
      ini) seeds=("$root/tests/fixtures/ini") ;;
      panelfile) seeds=("$root/ui/resources") ;;
      review) seeds=("$root/tests/fixtures/review") ;;
      # The whole program runs inside this one: what Qt and fontconfig keep to the end is no leak.
      frames)
        opts=(-max_len=8192 -timeout=30 -rss_limit_mb=2048)
        asan="detect_leaks=0" ;;
    esac
    ASAN_OPTIONS="$asan" QT_QPA_PLATFORM=offscreen "$build/bin/kx_fuzz_$t" -max_total_time="$seconds" \
        "${opts[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
}

declare -A pids
running=0
for t in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz "$t" >"$logs/$t.log" 2>&1 &
    pids[$t]=$!
    running=$((running + 1))
done
failed=()
for t in "${targets[@]}"; do
    status=0
    wait "${pids[$t]}" || status=$?
    echo "== fuzzing $t for $seconds s"
    cat "$logs/$t.log"
    [ "$status" -eq 0 ] || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "== fuzzing found trouble in: ${failed[*]}" >&2
    exit 1
fi
