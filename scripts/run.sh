#!/usr/bin/env bash
# Builds KALORIX Monitoring and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh debug KalorixMonitoring
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: start KALORIX Monitoring from a desktop session (DISPLAY is not set)." >&2
  exit 1
fi
exec ./build/bin/KalorixMonitoring
