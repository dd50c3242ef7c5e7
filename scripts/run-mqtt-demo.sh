#!/usr/bin/env bash
# The demo of scripts/run.sh, publishing to a local Mosquitto broker: starts the broker on
# 127.0.0.1 (port 1883, or KX_MQTT_PORT), a subscriber that prints every message of the station
# "demo" in this terminal, and the program in demo-mqtt/ with a MqttSettings.cfg that points at the
# broker. Choose Data recording > Start and watch the messages; closing the program stops them all.
# Without a display, the run starts at once without a window (--record --headless); Ctrl+C ends it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh
port=${KX_MQTT_PORT:-1883}
demo=$root/demo-mqtt
mkdir -p "$demo/data"

conf=$demo/mosquitto.conf
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$conf"
# Root would otherwise hand the broker to the user "mosquitto".
[ "$(id -u)" -eq 0 ] && echo "user root" >>"$conf"
mosquitto -c "$conf" >"$demo/mosquitto.log" 2>&1 &
broker=$!
sub=""
trap 'kill $sub $broker 2>/dev/null; wait 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  grep -q running "$demo/mosquitto.log" 2>/dev/null && break
  if ! kill -0 "$broker" 2>/dev/null; then
    echo "Mosquitto did not start (is port $port taken? set KX_MQTT_PORT):" >&2
    cat "$demo/mosquitto.log" >&2
    exit 1
  fi
  sleep 0.1
done
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -v -t 'kalorix/demo/#' &
sub=$!

# Made once, like the demo configuration; a changed file is kept.
[ -f "$demo/MqttSettings.cfg" ] || cat >"$demo/MqttSettings.cfg" <<CFG
[MQTT]
Enabled = 1
Host = "127.0.0.1"
Port = $port
Topic prefix = "kalorix"
Station = "demo"
CFG

args=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: recording at once without a window; Ctrl+C ends the run." >&2
  args=(--record --headless)
fi
KX_DEMO_DIR=demo-mqtt ./scripts/run.sh "${args[@]}"
