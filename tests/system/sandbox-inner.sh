#!/bin/bash
# Inside the namespaces of sandbox.sh, as pid 1: builds the private root
# and runs the test script.  Refuses to run anywhere else.
set -euo pipefail
if [ "$$" != 1 ] || [ -z "${KV_SRC:-}" ]; then
  echo "sandbox-inner: not inside a fresh sandbox; refusing" >&2
  exit 99
fi

# A private scratch folder that does not contain the source or build tree.
SB=""
for cand in /mnt /srv /media /opt; do
  case "$KV_SRC/" in "$cand"/*) continue ;; esac
  case "$KV_BUILD/" in "$cand"/*) continue ;; esac
  case "${KV_OUT:-/nonexistent}/" in "$cand"/*) continue ;; esac
  if [ -d "$cand" ]; then SB=$cand; break; fi
done
[ -n "$SB" ] || { echo "sandbox-inner: no scratch mount point" >&2; exit 99; }
mount -t tmpfs -o mode=0755 kvsandbox "$SB"
mkdir -p "$SB/src" "$SB/build" "$SB/ov/etc/u" "$SB/ov/etc/w" "$SB/ov/usr/u" "$SB/ov/usr/w"
mount --bind "$KV_SRC" "$SB/src"
mount --bind "$KV_BUILD" "$SB/build"
export KV_SRC="$SB/src" KV_BUILD="$SB/build"
if [ -n "${KV_OUT:-}" ]; then
  mkdir -p "$SB/out"
  mount --bind "$KV_OUT" "$SB/out"
  export KV_OUT="$SB/out"
fi
HOST_XAUTH=""
if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then HOST_XAUTH=$(base64 -w0 < "$XAUTHORITY"); fi

mount -t tmpfs -o mode=1777 kvtmp /tmp
mount -t overlay kvetc -o "lowerdir=/etc,upperdir=$SB/ov/etc/u,workdir=$SB/ov/etc/w" /etc
mount -t overlay kvusr -o "lowerdir=/usr,upperdir=$SB/ov/usr/u,workdir=$SB/ov/usr/w" /usr
mkdir -p /usr/local/Stallhouse /usr/etc
mount -t tmpfs -o mode=0755 kvstall /usr/local/Stallhouse
mount -t tmpfs -o mode=0755 kvplatform /sys/devices/platform
# The X server compiles its keymaps into /var/lib/xkb: one private copy per
# sandbox, or parallel X servers overwrite each other's files.
if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=0755 kvxkb /var/lib/xkb; fi
# The kernel's virtual mouse: a FIFO that the stand-in ghostptr reads once
# an X server runs (kv_start_ghostptr in lib.sh).
mkdir -p /sys/devices/platform/ghostptr
mkfifo -m 0644 /sys/devices/platform/ghostptr/ptrstep
ip link set lo up 2>/dev/null || true
hostname kvsandbox

# Product and stand-ins.
cp -a "$KV_BUILD/stage/." /
if [ -d "$KV_BUILD/stage-standins/root" ]; then
  cp -a "$KV_BUILD/stage-standins/root/." /
  # Stand-in shared libraries (the maker's web library) join the loader's
  # cache; /etc is the sandbox's overlay.
  ldconfig
fi
PATHDIR="$KV_BUILD/stage-standins/path"
mkdir -p /tmp/kvpath
if [ -d "$PATHDIR" ]; then cp -a "$PATHDIR/." /tmp/kvpath/; fi
# Commands that must never reach the real machine.
for cmd in poweroff reboot halt shutdown; do
  if [ -x /tmp/kvpath/$cmd ]; then
    cp /tmp/kvpath/$cmd /usr/sbin/$cmd
  else
    printf '#!/bin/sh\n{ echo %s; for a in "$@"; do echo "$a"; done; } >> /tmp/standins.log\n' "$cmd" > /usr/sbin/$cmd
    chmod +x /usr/sbin/$cmd
  fi
done

export PATH="/tmp/kvpath:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/xdg KV_SANDBOX=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export KV_HOST_DISPLAY="${DISPLAY:-}"
if [ -n "$HOST_XAUTH" ]; then echo "$HOST_XAUTH" | base64 -d > /tmp/host.xauth; export KV_HOST_XAUTH=/tmp/host.xauth; fi
unset DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XAUTHORITY
export LANG=C.UTF-8
# Sanitizer builds: the programs write their reports into the scratch
# folder (never only to a log that a test may not read), and any report
# fails the test below.  The options mean nothing to programs built without them.
KV_SAN_DIR=$SB/sanitizer
mkdir -p "$KV_SAN_DIR"
# Deadlines of the tests (kv_poll) stretch for the slower sanitizer builds.
if grep -qE '^KV_(SANITIZE|TSAN):BOOL=ON$' "$KV_BUILD/CMakeCache.txt" 2>/dev/null; then
  export KV_TIME_SCALE=${KV_TIME_SCALE:-5}
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:abort_on_error=0:log_path=$KV_SAN_DIR/asan"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$KV_SRC/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1:log_path=$KV_SAN_DIR/ubsan"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$KV_SRC/tools/tsan.supp:second_deadlock_stack=1:log_path=$KV_SAN_DIR/tsan"
cd /tmp

script=$1; shift
case "$script" in
  @src/*) script="$KV_SRC/${script#@src/}" ;;
esac
rc=0
/bin/bash "$script" "$@" || rc=$?
# Programs still running write their reports as they end: kvwm ends in
# order on SIGTERM (taking its recorded children with it).  The launcher is
# left alone: to it SIGTERM means "start the start-up app".
kv_ours() { pgrep -x kvwm; pgrep -x kvregister; }
for p in $(kv_ours); do kill -TERM "$p" 2>/dev/null || true; done
for _ in $(seq 100); do [ -n "$(kv_ours)" ] || break; sleep 0.1; done
for f in "$KV_SAN_DIR"/*; do
  [ -s "$f" ] || continue
  echo "=== sandbox: sanitizer report $f ==="
  cat "$f"
  [ "$rc" != 0 ] || rc=1
done
if [ "$rc" != 0 ]; then
  echo "=== sandbox: test exited $rc; logs under /tmp ==="
  for f in /tmp/*.log; do
    [ -f "$f" ] || continue
    echo "----- $f (last 60 lines) -----"
    tail -n 60 "$f"
  done
fi
exit "$rc"
