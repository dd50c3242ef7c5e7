#!/usr/bin/env bash
# Builds KALORIX Monitoring and the sensor simulator, and starts the program in a demo program
# directory (demo/) connected to eight simulated sensors: 1-4 over TCP on 127.0.0.1:10001..10004,
# 5-8 over serial lines on pseudo-terminals (COM1..COM4). Closing the program stops the simulator.
# The program is built in Release, as users run it. Arguments go to the program (see --help);
# KX_DEMO_DIR names another demo directory (scripts/run-mqtt-demo.sh uses demo-mqtt/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh
./scripts/build.sh release KalorixMonitoring kx_sim kx_panels
build=build-release

headless=0
for a in "$@"; do [ "$a" = "--headless" ] && headless=1; done
if [ "$headless" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: start KALORIX Monitoring from a desktop session (DISPLAY is not set)." >&2
  exit 1
fi

demo=$root/${KX_DEMO_DIR:-demo}
mkdir -p "$demo/data"
# The program looks for its panel files and settings next to itself.
cp -f $build/bin/KalorixMonitoring $build/bin/*.uir "$demo/"
# The installation's password settings: copied once, so a changed initial password stays.
[ -f "$demo/PasswordSettings.cfg" ] || cp $build/bin/PasswordSettings.cfg "$demo/PasswordSettings.cfg"
# The demo configuration is made once; the user's own changes to it are kept.
[ -f "$demo/StartupFile.cfg" ] || cp tools/demo/StartupFile.cfg "$demo/StartupFile.cfg"

log=$demo/simulator.log
# KX_SIM_ARGS adds options of the simulator, e.g. a process fault (tools/sim/README.md).
# shellcheck disable=SC2086
$build/bin/kx_sim --tcp 4 --serial 4 --serial-cfg "$demo" --first-com 1 --rate 10 ${KX_SIM_ARGS:-} >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "running" "$log" 2>/dev/null && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "The sensor simulator did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
sed -n '1,8p' "$log"
echo "Data recording > Start records to $demo/data"

cd "$demo"
"$demo/KalorixMonitoring" "$@"
