#!/usr/bin/env bash
# Builds everything and runs all tests: the normal build with warnings as errors, bounded
# fuzzing runs of the parsers, and the same tests under the address and undefined-behaviour
# sanitizers (last, so that their summary closes the output). A failing step does not stop the
# later ones: one run shows every failure, and the command fails at the end if any step did.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc 2>/dev/null || echo 2)

failed=()
tests_failed=0
# Runs one step and gives its status; a failure is remembered under `name`.
step() {
  local name=$1
  shift
  "$@" && return 0
  failed+=("$name")
  return 1
}
report() {
  local IFS=,
  echo "== FAILED$1: ${failed[*]}"
}

echo "== build (warnings as errors)"
if step "build" ./scripts/build.sh ci; then
  echo "== tests"
  step "tests" ctest --test-dir build-ci -j "$jobs" --timeout 300 || tests_failed=1
fi

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing the parsers: INI text, panel files, frame receiver, the review's readers"
  step "fuzzing" ./scripts/fuzz.sh "${KX_FUZZ_SECONDS:-20}"
fi

# What failed so far is repeated here, so that the sanitizer summary can close the output.
if [ ${#failed[@]} -gt 0 ]; then
  report " so far"
  # ctest's list of the tests that failed (the file is left over from earlier runs too).
  if [ "$tests_failed" = 1 ] && [ -s build-ci/Testing/Temporary/LastTestsFailed.log ]; then
    sed 's/^/   /' build-ci/Testing/Temporary/LastTestsFailed.log
  fi
fi

echo "== build with sanitizers"
if step "sanitizer build" ./scripts/build.sh asan; then
  echo "== tests with sanitizers"
  # The leak checker's tracking of dynamically loaded thread-local storage misreads glibc's
  # layout once a plugin with TLS is loaded (the print support), and its tracer then crashes at
  # exit after a passing test; static TLS, stacks and the heap are still scanned without it.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  step "tests with sanitizers" ctest --test-dir build-asan -j "$jobs" --timeout 600
else
  report ""
fi

[ ${#failed[@]} -eq 0 ]
