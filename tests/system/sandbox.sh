#!/bin/bash
# Runs one system-test script inside a fresh private sandbox:
#   sandbox.sh <script> [args...]
# Needs KV_SRC (source tree) and KV_BUILD (build tree with stage/ and
# stage-standins/ made by the kv_stage target).  Needs root (namespaces);
# exits 77 (skipped) otherwise.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "sandbox: needs root for its namespaces; skipped"
  exit 77
fi
: "${KV_SRC:?KV_SRC not set}"
: "${KV_BUILD:?KV_BUILD not set}"
KV_SRC=$(cd "$KV_SRC" && pwd -P)
KV_BUILD=$(cd "$KV_BUILD" && pwd -P)
export KV_SRC KV_BUILD
if [ ! -d "$KV_BUILD/stage/usr/local/Stallhouse" ]; then
  echo "sandbox: $KV_BUILD/stage missing (build the kv_stage target)"
  exit 1
fi
script=$(realpath "$1"); shift
case "$script" in
  "$KV_SRC"/*) script="@src/${script#"$KV_SRC"/}" ;;
esac
# KV_SANDBOX_NET=0 keeps the machine's network namespace (the demo uses it to
# reach the user's X display); KV_OUT names a folder of the machine that the
# sandbox sees as $KV_OUT (screenshots, logs).
NETNS=--net
if [ "${KV_SANDBOX_NET:-1}" = 0 ]; then NETNS=; fi
if [ -n "${KV_OUT:-}" ]; then mkdir -p "$KV_OUT"; KV_OUT=$(cd "$KV_OUT" && pwd -P); export KV_OUT; fi
exec unshare --fork --pid --mount $NETNS --uts --ipc --mount-proc --propagation private \
  -- /bin/bash "$KV_SRC/tests/system/sandbox-inner.sh" "$script" "$@"
