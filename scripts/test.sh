#!/usr/bin/env bash
# Builds everything and runs all tests: the normal build with warnings as errors, bounded
# fuzzing runs of the parsers, and the same tests under the address and undefined-behaviour
# sanitizers (last, so that their summary closes the output).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc 2>/dev/null || echo 2)

echo "== build (warnings as errors)"
./scripts/build.sh ci
echo "== tests"
ctest --test-dir build-ci -j "$jobs" --timeout 300

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing the parsers: INI text, panel files, frame receiver"
  ./scripts/fuzz.sh "${KX_FUZZ_SECONDS:-40}"
fi

echo "== build with sanitizers"
./scripts/build.sh asan
echo "== tests with sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -j "$jobs" --timeout 600
