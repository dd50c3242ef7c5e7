#!/usr/bin/env bash
# Fuzzes the INI reader and writer for a bounded time (scripts/fuzz.sh does all the targets).
#   scripts/fuzz-ini.sh [seconds]    (default 60)
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/fuzz.sh" "${1:-60}" ini
