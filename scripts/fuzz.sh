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

cmake -S "$root" -B "$build" -DKX_FUZZ=ON -DKX_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${exes[@]}" -j2

for t in "${targets[@]}"; do
    # New inputs go to a working corpus in the build directory; the seed fixtures are only read.
    corpus="$build/fuzz-corpus/$t"
    artifacts="$build/fuzz-artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    opts=(-max_len=200000 -timeout=30 -rss_limit_mb=2048)
    asan="${ASAN_OPTIONS:-}"
    case "$t" in
      ini) seeds=("$root/tests/fixtures/ini") ;;
      panelfile) seeds=("$root/ui/resources") ;;
      review) seeds=("$root/tests/fixtures/review") ;;
      # The whole program runs inside this one: what Qt and fontconfig keep to the end is no leak.
      frames)
        opts=(-max_len=8192 -timeout=30 -rss_limit_mb=2048)
        asan="detect_leaks=0" ;;
    esac
    echo "== fuzzing $t for $seconds s"
    ASAN_OPTIONS="$asan" QT_QPA_PLATFORM=offscreen "$build/bin/kx_fuzz_$t" -max_total_time="$seconds" \
        "${opts[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
done
