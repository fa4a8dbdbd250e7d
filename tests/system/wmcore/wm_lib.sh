# Helpers of the window-manager core's system tests (sourced after lib.sh).

WM_TESTWIN="$KV_BUILD/tests/unit/wmcore/wmcore_testwin"
# Pointer through XTEST past the core's server grabs (wmcore_xtest.cpp).
WM_XTEST="$KV_BUILD/tests/unit/wmcore/wmcore_xtest"

# The launcher is not part of these tests: open_kvlumbra becomes a process
# that only stays alive, so kvwm records its launcher child and starts no
# window of its own.
wm_stub_launcher() {
  printf '#!/bin/sh\nexec sleep 100000\n' > "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
  chmod +x "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
}

# wm_window <name>: id (decimal) of the first window with that exact WM_NAME.
wm_window() { xdotool search --name "^$1\$" 2>/dev/null | head -1 | kv_some; }

# wm_parent <window>: parent window id (hex) as xwininfo prints it.
wm_parent() {
  kv_id "$1" || return
  xwininfo -tree -id "$1" 2>/dev/null | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p' | kv_some
}

# wm_root_hex: the root window id as xwininfo prints it.
wm_root_hex() { xwininfo -root 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' | kv_some; }

# wm_geom <window>: "x y width height border" of a window.
wm_geom() {
  local info
  kv_id "$1" || return
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  printf '%s\n' "$info" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} /Border width:/ {b=$NF}
    END {if (w == "") exit 1; print x, y, w, h, b}'
}

# wm_hex <decimal id>: the id as xprop prints window ids.
wm_hex() { kv_id "$1" && printf '0x%x' "$1"; }

# wm_root_prop <property>: the value part of xprop -root for it.
wm_root_prop() {
  local v
  v=$(xprop -root "$1" 2>/dev/null) || return 1
  case "$v" in *"not found"*|*"no such atom"*) return 1 ;; esac
  printf '%s\n' "$v" | sed 's/^[^=#]*[=#] *//'
}

# wm_in_client_list <window>: the window is in _NET_CLIENT_LIST.
wm_in_client_list() {
  local hex
  hex=$(wm_hex "$1") || return
  wm_root_prop _NET_CLIENT_LIST | tr ',' '\n' | grep -qw -- "$hex"
}

# wm_framed <window>: the window's parent is a frame, not the root.
wm_framed() { local p r; p=$(wm_parent "$1") && r=$(wm_root_hex) && [ "$p" != "$r" ]; }

# wm_exited <pid>: the process is gone (or a zombie waiting to be reaped).
wm_exited() { ! kv_alive "$1"; }

# wm_is <expected> command...: the command prints exactly the expected text
# (run anew on every poll of kv_wait).
wm_is() { local want=$1; shift; [ "$("$@" 2>/dev/null)" = "$want" ]; }

# wm_size <window>: "width height".
wm_size() { local g; g=$(wm_geom "$1") || return; printf '%s\n' "$g" | awk '{print $3, $4}'; }

# wm_barrier: returns once kvwm's X thread has handled everything sent to
# it before (a Kvwm_Atom message to the root comes back as a task-switch
# line in /tmp/kvwm.log).
wm_log_count_above() { [ "$(grep -c "$1" /tmp/kvwm.log)" -gt "$2" ]; }
wm_barrier() {
  local n root
  n=$(grep -c "Ready to switch window" /tmp/kvwm.log)
  root=$(wm_root_hex) || return
  "$WM_TESTWIN" --send Kvwm_Atom "$root"
  kv_wait 10 wm_log_count_above "Ready to switch window" "$n"
}

# wm_frame_geom <window>: "x y width height" of the window's frame.
wm_frame_geom() {
  local p
  p=$(wm_parent "$1")
  [ -n "$p" ] || return 1
  wm_geom "$p" | awk '{print $1, $2, $3, $4}'
}
