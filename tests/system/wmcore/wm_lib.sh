# Helpers of the window-manager core's system tests (sourced after lib.sh).

WM_TESTWIN="$KV_BUILD/tests/unit/wmcore/wmcore_testwin"

# The launcher is not part of these tests: open_kvlumbra becomes a process
# that only stays alive, so kvwm records its launcher child and starts no
# window of its own.
wm_stub_launcher() {
  printf '#!/bin/sh\nexec sleep 100000\n' > "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
  chmod +x "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
}

# wm_window <name>: id (decimal) of the first window with that exact WM_NAME.
wm_window() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }

# wm_parent <window>: parent window id (hex) as xwininfo prints it.
wm_parent() {
  xwininfo -tree -id "$1" 2>/dev/null | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p'
}

# wm_root_hex: the root window id as xwininfo prints it.
wm_root_hex() { xwininfo -root 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p'; }

# wm_geom <window>: "x y width height border" of a window.
wm_geom() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} /Border width:/ {b=$NF}
    END {print x, y, w, h, b}'
}

# wm_hex <decimal id>: the id as xprop prints window ids.
wm_hex() { printf '0x%x' "$1"; }

# wm_root_prop <property>: the value part of xprop -root for it.
wm_root_prop() { xprop -root "$1" 2>/dev/null | sed 's/^[^=#]*[=#] *//'; }

# wm_in_client_list <window>: the window is in _NET_CLIENT_LIST.
wm_in_client_list() { wm_root_prop _NET_CLIENT_LIST | tr ',' '\n' | grep -qw "$(wm_hex "$1")"; }

# wm_framed <window>: the window's parent is a frame, not the root.
wm_framed() { local p; p=$(wm_parent "$1"); [ -n "$p" ] && [ "$p" != "$(wm_root_hex)" ]; }

# wm_exited <pid>: the process is gone (or a zombie waiting to be reaped).
wm_exited() { ! kv_alive "$1"; }
