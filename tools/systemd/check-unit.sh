#!/usr/bin/env bash
# Keeps the service example honest: systemd reads it without a single complaint (with ExecStart
# pointing at the built program, which verify wants to find) and rates its exposure at most 3.9
# ("OK"). Exit status 77 (a skipped test) where systemd-analyze is not installed.
#   tools/systemd/check-unit.sh UNIT PROGRAM
set -euo pipefail
unit=$1
program=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: not checked"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
copy=$tmp/$(basename "$unit")
sed "s|/usr/bin/KalorixMonitoring|$program|" "$unit" >"$copy"
# verify ends with status 0 after warnings such as an unknown key or a value it ignores.
if ! systemd-analyze verify "$copy" >"$tmp/verify" 2>&1 || [ -s "$tmp/verify" ]; then
  cat "$tmp/verify"
  echo "systemd-analyze verify complains about $unit"
  exit 1
fi
# The threshold counts tenths: 39 is an exposure of 3.9.
if ! systemd-analyze security --offline=yes --threshold=39 "$unit" >"$tmp/security" 2>&1; then
  cat "$tmp/security"
  echo "$unit is rated above 3.9"
  exit 1
fi
tail -n 1 "$tmp/security"
