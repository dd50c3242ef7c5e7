#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test KALORIX Monitoring, and generates the
# decimal-comma locale the tests switch to (the output files and configuration files must not
# follow it). Does nothing when everything is already there.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  qt6-serialport-dev qt6-charts-dev
  libgl1-mesa-dev libxkbcommon-dev
  qt6-qpa-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-apps imagemagick
  fonts-dejavu-core
  socat
  locales
  libcups2-dev poppler-utils
  cups printer-driver-cups-pdf
  libmosquitto-dev mosquitto mosquitto-clients libssl-dev openssl
  # the quantiles of the process alarm's limits
  libboost-math-dev
  # systemd-analyze, for the check of the service example
  systemd
)
# A locale with a decimal comma, for the tests.
COMMA_LOCALE=de_DE.UTF-8

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >/dev/null
  # Without a disk sync after every unpacked file: a cut install is simply run again.
  $SUDO apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io \
    "${missing[@]}" >/dev/null
fi

# `locale -a` lists de_DE.UTF-8 as "de_DE.utf8".
if ! locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
  echo "Generating the locale $COMMA_LOCALE" >&2
  $SUDO localedef -i de_DE -c -f UTF-8 "$COMMA_LOCALE"
fi
