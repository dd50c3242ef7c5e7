#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [debug|ci|asan|release] [targets...]
# debug: build/ (the program and tools); ci: build-ci/ with warnings as errors;
# asan: build-asan/ with address and undefined-behaviour sanitizers and warnings as errors (the
# tests and what they run; the benchmarks and tools are built by ci);
# release: build-release/, optimised, as users run it (scripts/run.sh, packages).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-debug}
shift || true
case "$flavour" in
  debug) dir=build; opts=(-DCMAKE_BUILD_TYPE=Debug) ;;
  # Line tables and function names are all a failing test's backtrace needs; without the full
  # debug information (local variables, types) the build compiles about a tenth faster.
  ci)    dir=build-ci; opts=(-DCMAKE_BUILD_TYPE=Debug -DKX_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1) ;;
  asan)  dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DKX_WERROR=ON -DKX_SANITIZE=ON -DKX_BENCH=OFF -DKX_TOOLS=OFF) ;;
  release) dir=build-release; opts=(-DCMAKE_BUILD_TYPE=Release -DKX_BENCH=OFF) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${generator[@]}" "${opts[@]}" >/dev/null
else
  cmake -S . -B "$dir" "${opts[@]}" >/dev/null
fi
jobs=$(nproc 2>/dev/null || echo 2)
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
