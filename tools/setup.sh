#!/bin/bash
# Installs every Debian package that the build, the tests and the demo need.
# Safe to run twice; non-interactive.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libglib2.0-dev libdbus-1-dev libdbus-glib-1-dev libdbus-glib-1-dev-bin
  libgtk2.0-dev libglade2-dev libxml2-dev libjson-c-dev
  libx11-dev libxrandr-dev libxext-dev libxtst-dev libxdo-dev libxdamage-dev zlib1g-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  dbus dbus-x11 xvfb xserver-xephyr xdotool x11-utils x11-xserver-utils xauth
  imagemagick gettext jq procps iproute2 util-linux libglib2.0-bin
  fonts-dejavu-core fonts-wqy-zenhei file curl netcat-openbsd ccache
  stress-ng  # load beside the suite, to find tests that fail under load
  clang-format  # tools/format.sh
  strace  # system tests kill programs at a chosen system call
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
