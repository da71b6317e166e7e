#!/usr/bin/env bash
# Installs every Debian 12 package Vantrel needs to build, run and test.
# Packages already present are skipped; nothing is fetched outside apt.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  qt6-charts-dev qt6-svg-dev qt6-webengine-dev qt6-qpa-plugins
  qt6-image-formats-plugins
  libgl-dev libvulkan-dev libxkbcommon-dev
  qtkeychain-qt6-dev
  libsimdjson-dev
  libzstd-dev zstd
  libsqlite3-dev sqlite3
  zsh git procps
  xvfb xauth openbox x11-utils x11-xserver-utils xdotool
  dbus dbus-bin dbus-x11
  gnome-keyring libsecret-tools libglib2.0-bin
  python3 python3-pyatspi
  desktop-file-utils dpkg-dev debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
