#!/usr/bin/env bash
# Fuzzes the INI reader and writer for a bounded time.
#   scripts/fuzz-ini.sh [seconds]    (default 60)
# Builds kx_fuzz_ini with clang in build-fuzz, seeds it from tests/fixtures/ini and exits non-zero when
# the fuzzer finds a crash or a failed check; the input that did it lands in build-fuzz/fuzz-artifacts/.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -DKX_FUZZ=ON -DKX_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target kx_fuzz_ini -j2

# New inputs go to a working corpus in the build directory; the seed fixtures are only read.
corpus="$build/fuzz-corpus/ini"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"

"$build/bin/kx_fuzz_ini" -max_total_time="$seconds" -max_len=200000 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fixtures/ini"
