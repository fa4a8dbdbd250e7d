#!/bin/bash
# Starts the whole system as the appliance would, in a private sandbox:
# X (the user's display through Xephyr when one is reachable, else Xvfb at
# 1920x1080), a session bus, kvwm, kvregister over sample app packages, and
# the launcher started by kvwm.  Saves a screenshot of the home screen into
# demo-out/ and keeps running until interrupted.
#   tools/demo.sh [--once]     # --once: exit after the screenshot; as root
#                              # (other accounts: through sudo)
set -euo pipefail
# The sandboxes need root: from another account, run again through sudo.
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null; then exec sudo -E "$0" "$@"; fi
  echo "$0: run as root (no sudo here)" >&2
  exit 1
fi
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${KV_BUILD_DIR:-$ROOT/build}

./tools/setup.sh
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
cmake --build "$BUILD" --target kv_stage >/dev/null

export KV_SRC=$ROOT KV_BUILD=$BUILD KV_OUT=$ROOT/demo-out
if [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && xdpyinfo >/dev/null 2>&1; then
  export KV_SANDBOX_NET=0
fi
exec "$ROOT/tests/system/sandbox.sh" "$ROOT/tools/demo-inner.sh" "$@"
