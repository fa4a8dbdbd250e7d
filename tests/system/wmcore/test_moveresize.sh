#!/bin/bash
# Interactive move (Alt + button 1) with snapping, and maximising through
# _NET_WM_STATE requests.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/wmcore/wm_lib.sh"

wm_stub_launcher
kv_start_x 1280x720
kv_start_bus
printf 'snap 10\n' > "$HOME/.wmcorerc"
kv_start_kvwm

"$WM_TESTWIN" --name "Mover" --size 200x150 --pos 300,200 >/dev/null 2>&1 &
kv_wait 10 wm_window "Mover"
w=$(wm_window "Mover")
kv_wait 10 wm_framed "$w"
f=$(wm_parent "$w")
pos() { wm_geom "$f" | awk '{print $1, $2}'; }
size() { wm_geom "$f" | awk '{print $3, $4}'; }
drag_to() {   # drag_to <from x> <from y> <to x> <to y> [extra modifier]
  # Short pauses let a busy window manager take its pointer grab before
  # the pointer moves, and see the last motion before the release.
  xdotool mousemove "$1" "$2"
  xdotool keydown alt ${5:+keydown $5} mousedown 1
  sleep 0.2
  xdotool mousemove "$3" "$4"
  sleep 0.2
  xdotool mouseup 1 keyup alt ${5:+keyup $5}
}

# Far from edges and other windows the frame follows the pointer exactly.
drag_to 350 250 451 323
kv_wait 10 wm_is "401 273" pos
kv_check_eq "drag follows the pointer" "401 273" "$(pos)"
kv_check_eq "window moves with its frame" "401 273" "$(wm_geom "$w" | awk '{print $1, $2}')"

# Dropped 6 pixels from the left edge: snaps to x 0 ...
drag_to 451 323 56 323
kv_wait 10 wm_is "0 273" pos
kv_check_eq "snap to the left edge" "0 273" "$(pos)"
# ... but not with Shift held.
drag_to 56 323 62 323 shift
kv_wait 10 wm_is "6 273" pos
kv_check_eq "no snap with Shift" "6 273" "$(pos)"

# Maximise horizontally, then toggle back.
"$WM_TESTWIN" --send _NET_WM_STATE "$w" 1 _NET_WM_STATE_MAXIMIZED_HORZ 0
kv_wait 10 wm_is "1280 150" size
kv_check_eq "maximised horizontally" "0 273 1280 150" "$(wm_geom "$f" | awk '{print $1, $2, $3, $4}')"
kv_check_eq "old place kept on the window" "_WMCORE_UNMAXIMISED_HORZ(CARDINAL) = 6, 200" \
  "$(xprop -id "$w" _WMCORE_UNMAXIMISED_HORZ)"
kv_check_eq "_NET_WM_STATE says so" "_NET_WM_STATE(ATOM) = _NET_WM_STATE_MAXIMIZED_HORZ" \
  "$(xprop -id "$w" _NET_WM_STATE)"
# Adding it again changes nothing in that direction.
"$WM_TESTWIN" --send _NET_WM_STATE "$w" 1 _NET_WM_STATE_MAXIMIZED_HORZ 0
wm_barrier
kv_check_eq "adding again keeps the old place" "_WMCORE_UNMAXIMISED_HORZ(CARDINAL) = 6, 200" \
  "$(xprop -id "$w" _WMCORE_UNMAXIMISED_HORZ)"
"$WM_TESTWIN" --send _NET_WM_STATE "$w" 2 _NET_WM_STATE_MAXIMIZED_HORZ 0
kv_wait 10 wm_is "200 150" size
kv_check_eq "toggled back" "6 273 200 150" "$(wm_geom "$f" | awk '{print $1, $2, $3, $4}')"
kv_check_contains "old place removed" "$(xprop -id "$w" _WMCORE_UNMAXIMISED_HORZ)" "not found"

# Full screen: both directions.
"$WM_TESTWIN" --send _NET_WM_STATE "$w" 1 _NET_WM_STATE_FULLSCREEN 0
kv_wait 10 wm_is "1280 720" size
kv_check_eq "full screen" "0 0 1280 720" "$(wm_geom "$f" | awk '{print $1, $2, $3, $4}')"
kv_check_eq "_NET_WM_STATE lists all three" \
  "_NET_WM_STATE(ATOM) = _NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ, _NET_WM_STATE_FULLSCREEN" \
  "$(xprop -id "$w" _NET_WM_STATE)"
# A state naming no maximise or full-screen state is ignored.
"$WM_TESTWIN" --send _NET_WM_STATE "$w" 0 _NET_WM_STATE_HIDDEN 0
wm_barrier
kv_check_eq "other states ignored" "1280 720" "$(size)"
"$WM_TESTWIN" --send _NET_WM_STATE "$w" 0 _NET_WM_STATE_MAXIMIZED_VERT _NET_WM_STATE_MAXIMIZED_HORZ
kv_wait 10 wm_is "200 150" size
kv_check_eq "removing both restores" "6 273 200 150" "$(wm_geom "$f" | awk '{print $1, $2, $3, $4}')"
kv_check_eq "_NET_WM_STATE empty again" "_NET_WM_STATE(ATOM) = " "$(xprop -id "$w" _NET_WM_STATE)"

# Resizing with Alt + button 2: the core holds the server while it waits
# for the pointer, so the pointer is played by an XTEST client that is
# impervious to server grabs.  The top-left corner stays; the size follows
# the pointer from it.
"$WM_TESTWIN" --name "Sizer" --size 200x150 --pos 700,100 --min 50x40 >/dev/null 2>&1 &
kv_wait 10 wm_window "Sizer"
s=$(wm_window "Sizer")
kv_wait 10 wm_framed "$s"
kv_check "sweep to the right and down" "$WM_XTEST" sweep "$s" 1020 190
kv_wait 10 wm_is "700 100 320 90" wm_frame_geom "$s"
kv_check_eq "the frame takes the swept size" "700 100 320 90" "$(wm_frame_geom "$s")"
kv_check_eq "the window inside it too" "320 90" "$(wm_size "$s")"
kv_check_eq "_NET_WM_STATE published after the resize" "_NET_WM_STATE(ATOM) = " \
  "$(xprop -id "$s" _NET_WM_STATE)"
# Left of and above the fixed corner: the window grows the other way, and
# its minimum width holds.
kv_check "sweep to the left and up" "$WM_XTEST" sweep "$s" 660 40
kv_wait 10 wm_is "650 40 50 60" wm_frame_geom "$s"
kv_check_eq "swept past the corner, minimum width kept" "650 40 50 60" "$(wm_frame_geom "$s")"
# Maximised horizontally, a sweep without Shift keeps the width.
"$WM_TESTWIN" --send _NET_WM_STATE "$s" 1 _NET_WM_STATE_MAXIMIZED_HORZ 0
kv_wait 10 wm_is "0 40 1280 60" wm_frame_geom "$s"
kv_check "sweep a maximised window" "$WM_XTEST" sweep "$s" 300 300
kv_wait 10 wm_is "0 40 1280 260" wm_frame_geom "$s"
kv_check_eq "only the height follows" "0 40 1280 260" "$(wm_frame_geom "$s")"
kv_check_eq "still maximised horizontally" "_NET_WM_STATE(ATOM) = _NET_WM_STATE_MAXIMIZED_HORZ" \
  "$(xprop -id "$s" _NET_WM_STATE)"
kv_check "kvwm still runs" kv_alive "$KV_KVWM_PID"
wm_barrier
kv_done
