# Helpers for system tests; sourced by every tests/system/*/test_*.sh, which
# sandbox.sh runs inside a private sandbox.
if [ "${KV_SANDBOX:-}" != 1 ] || [ "$(cat /proc/1/comm 2>/dev/null)" != bash ]; then
  echo "lib.sh: not inside a sandbox; refusing to run" >&2
  exit 99
fi

KV_ROOT=/usr/local/Stallhouse
KV_SERVER=$KV_ROOT/kvlumbra/server
KV_WEBMAN=$KV_ROOT/kvlumbra/webman
KV_APPCONF=$KV_ROOT/kvlumbra/etc/app_conf
KV_PASSED=0
KV_FAILED=0

kv_log() { echo "[test] $*"; }

kv_pass() { KV_PASSED=$((KV_PASSED + 1)); echo "ok   - $1"; }
kv_fail() { KV_FAILED=$((KV_FAILED + 1)); echo "FAIL - $1${2:+: $2}"; }

# kv_check "<desc>" command...  (passes when the command succeeds)
kv_check() {
  local desc=$1; shift
  if "$@"; then kv_pass "$desc"; else kv_fail "$desc" "command failed: $*"; fi
}

kv_check_eq() {
  if [ "$2" == "$3" ]; then kv_pass "$1"; else kv_fail "$1" "expected [$2] got [$3]"; fi
}

kv_check_contains() {
  case "$2" in
    *"$3"*) kv_pass "$1" ;;
    *) kv_fail "$1" "[$3] not in [$2]" ;;
  esac
}

kv_check_not_contains() {
  case "$2" in
    *"$3"*) kv_fail "$1" "[$3] unexpectedly in [$2]" ;;
    *) kv_pass "$1" ;;
  esac
}

# Compares two JSON texts as JSON.
kv_check_json_eq() {
  local a b
  a=$(printf '%s' "$2" | jq -cS . 2>/dev/null) || { kv_fail "$1" "expected is not JSON: $2"; return; }
  b=$(printf '%s' "$3" | jq -cS . 2>/dev/null) || { kv_fail "$1" "not JSON: $3"; return; }
  kv_check_eq "$1" "$a" "$b"
}

# A pipeline's status is that of its last command, so helpers that print
# what they found end in kv_some: it passes its input on and fails when
# there was none.  Used under kv_wait, such a helper then really waits.
kv_some() {
  local out
  out=$(cat)
  [ -n "$out" ] || return 1
  printf '%s\n' "$out"
}

# kv_id <id>: true for an X window id (decimal or 0x-hex); otherwise says
# so on stderr and fails.  Every helper that hands an id to an X tool
# checks it first: given "", xwininfo waits for a click on a window and
# xdotool acts on whatever window has the focus.
kv_id() {
  if [[ ${1-} =~ ^(0x[0-9a-fA-F]+|[0-9]+)$ ]] && [[ ! ${1-} =~ ^0x0*$|^0+$ ]]; then return 0; fi
  echo "${FUNCNAME[1]:-kv_id}: not a window id: [${1-}]" >&2
  return 2
}

# kv_poll <seconds> command...: true when the command succeeds before the
# deadline (quietly, no test result).  Deadlines stretch by KV_TIME_SCALE,
# which the sandbox sets for sanitizer builds (their programs run slower).
kv_poll() {
  local secs=$(( $1 * ${KV_TIME_SCALE:-1} )); shift
  local end=$(( $(date +%s%N) / 1000000 + secs * 1000 ))
  while :; do
    if "$@" >/dev/null 2>&1; then return 0; fi
    if [ $(( $(date +%s%N) / 1000000 )) -ge "$end" ]; then return 1; fi
    sleep 0.05
  done
}

# kv_wait <seconds> command...: like kv_poll, but a timeout fails the test.
kv_wait() {
  local secs=$1; shift
  if kv_poll "$secs" "$@"; then return 0; fi
  kv_fail "wait ${secs}s for: $*"
  return 1
}

kv_start_x() {
  local size=${1:-1920x1080}
  Xvfb :0 -screen 0 "${size}x24" -nolisten tcp +extension RANDR >/tmp/xvfb.log 2>&1 &
  KV_XVFB_PID=$!
  export DISPLAY=:0
  kv_wait 20 xdpyinfo || { echo "Xvfb did not start"; cat /tmp/xvfb.log; exit 1; }
  kv_start_ghostptr
}

# kv_pointer_at <x> <y>: the X pointer is there.
kv_pointer_at() { [ "$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)" = "x:$1 y:$2" ]; }

# Starts the stand-in of the kernel's virtual mouse on $DISPLAY (needs the
# X server up): it moves the pointer by the steps the launcher writes to
# the device.  One per sandbox; it ends with the X server.  Its connection
# also keeps the server from resetting (and centring the pointer) each time
# its last client leaves.
kv_start_ghostptr() {
  ghostptr >/tmp/ghostptr.log 2>&1 &
  KV_GHOSTPTR_PID=$!
  kv_wait 20 grep -qx "ghostptr: ready" /tmp/ghostptr.log ||
    { echo "ghostptr did not start"; cat /tmp/ghostptr.log; exit 1; }
}

kv_start_bus() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || { echo "dbus-daemon failed"; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$out" | sed -n 1p)
  KV_BUS_PID=$(printf '%s\n' "$out" | sed -n 2p)
  export DBUS_SESSION_BUS_ADDRESS
}

kv_bus_has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

kv_wait_bus_name() { kv_wait "${2:-20}" kv_bus_has_name "$1"; }

# kv_wm_ready: the kvwm of kv_start_kvwm manages the screen.  kvwm claims
# its bus name before its X thread takes over the root window; windows
# mapped in between are adopted later, which unmaps them once more (and
# counts as an app's unmap for the focus rule).  The root names the
# supporting window only after the take-over and the adoption; that
# window's _NET_WM_PID tells this kvwm from an earlier one.
kv_wm_ready() {
  local w
  w=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # *\(0x[0-9a-fA-F]*\).*/\1/p')
  kv_id "$w" 2>/dev/null || return 1
  [ "$(xprop -id "$w" _NET_WM_PID 2>/dev/null | sed -n 's/.* = *//p')" = "$KV_KVWM_PID" ]
}

# Starts the installed kvwm (needs kv_start_x and kv_start_bus first) and
# waits until it serves the bus and manages the screen.
kv_start_kvwm() {
  "$KV_SERVER/kvwm" >/tmp/kvwm.log 2>&1 &
  KV_KVWM_PID=$!
  kv_wait_bus_name com.korvane.kvwm 20 && kv_wait 20 kv_wm_ready
}

# The launcher started by kvwm (its direct child: open_kvlumbra execs it),
# else the oldest process named kvtask.  A launcher's own children between
# fork and exec are named kvtask too; they are never picked.
kv_launcher_pid() {
  local p=""
  if [ -n "${KV_KVWM_PID:-}" ]; then p=$(pgrep -o -x -P "$KV_KVWM_PID" kvtask 2>/dev/null); fi
  [ -n "$p" ] || p=$(pgrep -o -x kvtask 2>/dev/null)
  [ -n "$p" ] || return 1
  echo "$p"
}

# kv_home_window [width]: the launcher's home window, its mapped full-screen
# window named kvtask (width 1920 unless given).
kv_home_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null); do
    kv_id "$w" || continue
    if xwininfo -id "$w" 2>/dev/null | grep -q "Width: ${1:-1920}"; then echo "$w"; return 0; fi
  done
  return 1
}

# xwininfo asks for a window to be clicked when -id names none (an empty
# id from a look that found nothing): a test would wait forever.  An empty
# or zero id fails at once instead (exported for bash -c).
xwininfo() {
  local prev="" a
  for a in "$@"; do
    if [ "$prev" = -id ] && { [ -z "$a" ] || [ "$a" = 0 ]; }; then
      echo "xwininfo: no window id given" >&2
      return 1
    fi
    prev=$a
  done
  command xwininfo "$@"
}
export -f xwininfo

# kv_alive <pid>: the process exists and is not a zombie.
kv_alive() {
  local st
  st=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$st" ] && [ "$st" != Z ] && [ "$st" != X ]
}

# Prints the closing line and exits with the test's status.
kv_done() {
  echo "$KV_PASSED passed, $KV_FAILED failed"
  if [ "$KV_FAILED" -gt 0 ] || [ "$KV_PASSED" -eq 0 ]; then exit 1; fi
  exit 0
}
