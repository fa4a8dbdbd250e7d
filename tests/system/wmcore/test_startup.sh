#!/bin/bash
# kvwm's window-manager core at start and end: option file, adoption of the
# windows already mapped, EWMH root properties and the supporting window,
# refusal beside another window manager, and the orderly end on SIGTERM.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/wmcore/wm_lib.sh"

wm_stub_launcher
kv_start_x 1280x720
kv_start_bus

# A window mapped before the window manager starts, with a process id that
# is no process, so that kvwm's end kills nothing of it.
fakewin --name "Early App" --pid 999999 --size 300x200 --pos 40,50 >/tmp/fakewin-early.log 2>&1 &
kv_wait 20 wm_window "Early App"
early=$(wm_window "Early App")
kv_check "not framed before kvwm" test "$(wm_parent "$early")" = "$(wm_root_hex)"

printf '# border of every frame\nbw = 3\nbg nosuchcolour\nsnap\n' > "$HOME/.wmcorerc"
kv_start_kvwm
kvwm_pid=$KV_KVWM_PID

kv_wait 10 wm_framed "$early"
kv_check "the early window is adopted" wm_in_client_list "$early"
frame=$(wm_parent "$early")
kv_check_eq "frame border from .wmcorerc" "3" "$(wm_geom "$frame" | awk '{print $5}')"
# North-west gravity: the frame's outer corner takes the window's place, the
# window moves in by the border.
kv_check_eq "window inside its frame, moved in by the border" "43 53 300 200 0" "$(wm_geom "$early")"
kv_check_eq "an unknown colour is reported once" 1 \
  "$(grep -c "can't allocate colour 'nosuchcolour', using black" /tmp/kvwm.log)"
kv_check_contains "WM_STATE is Normal" "$(xprop -id "$early" WM_STATE)" "window state: Normal"

# EWMH root properties.
supported="_NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING, _NET_DESKTOP_GEOMETRY, _NET_DESKTOP_VIEWPORT, _NET_ACTIVE_WINDOW, _NET_WORKAREA, _NET_SUPPORTING_WM_CHECK, _NET_CLOSE_WINDOW, _NET_MOVERESIZE_WINDOW, _NET_RESTACK_WINDOW, _NET_REQUEST_FRAME_EXTENTS, _NET_WM_WINDOW_TYPE, _NET_WM_WINDOW_TYPE_DESKTOP, _NET_WM_WINDOW_TYPE_DOCK, _NET_WM_STATE, _NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ, _NET_WM_STATE_FULLSCREEN, _NET_WM_STATE_HIDDEN, _NET_WM_ALLOWED_ACTIONS, _NET_WM_ACTION_MOVE, _NET_WM_ACTION_RESIZE, _NET_WM_ACTION_MAXIMIZE_HORZ, _NET_WM_ACTION_MAXIMIZE_VERT, _NET_WM_ACTION_FULLSCREEN, _NET_WM_ACTION_CHANGE_DESKTOP, _NET_WM_ACTION_CLOSE, _NET_FRAME_EXTENTS"
kv_check_eq "_NET_SUPPORTED: the 28 atoms in order" "$supported" "$(wm_root_prop _NET_SUPPORTED)"
kv_check_eq "_NET_DESKTOP_GEOMETRY" "1280, 720" "$(wm_root_prop _NET_DESKTOP_GEOMETRY)"
kv_check_eq "_NET_DESKTOP_VIEWPORT" "0, 0" "$(wm_root_prop _NET_DESKTOP_VIEWPORT)"
kv_check_eq "_NET_WORKAREA" "0, 0, 1280, 720" "$(wm_root_prop _NET_WORKAREA)"
kv_check_eq "no window active at start" "0x0" "$(wm_root_prop _NET_ACTIVE_WINDOW)"
kv_check_eq "_NET_CLIENT_LIST holds the early window" "$(wm_hex "$early")" "$(wm_root_prop _NET_CLIENT_LIST)"

check=$(xprop -root _NET_SUPPORTING_WM_CHECK | awk '{print $NF}')
kv_check_contains "supporting window points at itself" \
  "$(xprop -id "$check" _NET_SUPPORTING_WM_CHECK)" "$check"
kv_check_eq "supporting window name is STRING 'wmcore'" \
  '_NET_WM_NAME(STRING) = "wmcore"' "$(xprop -id "$check" _NET_WM_NAME)"
kv_check_contains "supporting window has no WM_NAME" "$(xprop -id "$check" WM_NAME)" "not found"
kv_check_eq "supporting window _NET_WM_PID is kvwm" "_NET_WM_PID(CARDINAL) = $kvwm_pid" \
  "$(xprop -id "$check" _NET_WM_PID)"
kv_check_eq "supporting window is 1x1 at 0,0" "0 0 1 1 0" "$(wm_geom "$check")"
kv_check_contains "supporting window is never mapped" "$(xwininfo -id "$check")" "IsUnMapped"
kv_check_contains "kvwm records the supporting window under its program path" \
  "$(dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.windowlist 2>&1)" \
  "$KV_SERVER/kvwm:$kvwm_pid"

# A second window manager on the same display is refused.
out=$("$KV_SERVER/kvwm" 2>&1 >/dev/null)
rc=$?
kv_check_eq "a second window manager ends with status 1" 1 "$rc"
kv_check_contains "and says why" "$out" "root window unavailable (maybe another wm is running?)"
kv_check "the first one still runs" kv_alive "$kvwm_pid"
kv_check "the early window is still framed" wm_framed "$early"

# The core's command line (kvwm itself gives none; the test driver runs the
# core with the arguments it is given).  These paths end before the display
# is opened.
driver="$KV_BUILD/tests/unit/wmcore/wmcore_driver"
usage="usage: wmcore [-display display] [-term termprog] [-fn fontname]
              [-fg foreground] [-bg background] [-bw borderwidth]
              [-mask1 modifiers] [-mask2 modifiers] [-altmask modifiers]
              [-snap num] [-app name/class] [-g geometry] [-dock]
 [-nosoliddrag] [-V]"
cli() {   # cli args...: "<status>|<stdout>|<stderr>"
  local o e rc
  o=$("$driver" "$@" 2>/tmp/cli.err); rc=$?
  e=$(cat /tmp/cli.err)
  printf '%s|%s|%s' "$rc" "$o" "$e"
}
kv_check_eq "-V prints the version, status 0" "0|wmcore version 1.1.0|" "$(cli -V)"
kv_check_eq "--version too" "0|wmcore version 1.1.0|" "$(cli -bw 2 --version)"
kv_check_eq "-h prints the usage, status 0" "0|$usage|" "$(cli -h)"
kv_check_eq "--help too" "0|$usage|" "$(cli --help)"
kv_check_eq "a missing argument: message, status 1" \
  "1||$driver: missing argument to \`-fg'" "$(cli -bw 1 -fg)"
kv_check_eq "an unknown option: usage, status 1" "1|$usage|" "$(cli -nosuchoption)"
kv_check_eq "an out-of-range value: usage, status 1" "1|$usage|" "$(cli -bw -1)"
kv_check "kvwm's core is unaffected" kv_alive "$kvwm_pid"

# The orderly end: SIGTERM, status 0, every window given back to the root.
kill -TERM "$kvwm_pid"
kv_wait 15 wm_exited "$kvwm_pid"
wait "$kvwm_pid"
kv_check_eq "SIGTERM ends kvwm with status 0" 0 "$?"
kv_check_eq "the window is given back to the root" "$(wm_root_hex)" "$(wm_parent "$early")"
kv_check_eq "at its place, with its own border" "40 50 300 200 0" "$(wm_geom "$early")"
kv_check_contains "the window stays mapped" "$(xwininfo -id "$early")" "IsViewable"
kv_check_contains "root properties removed" "$(xprop -root _NET_SUPPORTED 2>&1)" "not found"
kv_check_contains "the core logged its end" "$(cat /tmp/kvwm.log)" "remove client w=$early 'Early App'"
kv_done
