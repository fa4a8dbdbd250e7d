#!/bin/bash
# Outline moves (nosoliddrag): while the button is down the core holds the
# server and only draws the window's outline; the window moves on release.
# The pointer is played by an XTEST client impervious to server grabs.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/wmcore/wm_lib.sh"

wm_stub_launcher
kv_start_x 1280x720
kv_start_bus
printf 'nosoliddrag\n' > "$HOME/.wmcorerc"
kv_start_kvwm

"$WM_TESTWIN" --name "Ghost" --size 200x150 --pos 300,200 >/dev/null 2>&1 &
kv_wait 10 wm_window "Ghost"
w=$(wm_window "Ghost")
kv_wait 10 wm_framed "$w"
kv_check_eq "placed where it asked" "300 200 200 150" "$(wm_frame_geom "$w")"

out=$("$WM_XTEST" outline-move "$w" 151 73)
kv_check_eq "the outline moves, the window stays while the button is down" \
  "during 300 200" "$(printf '%s\n' "$out" | sed -n 's/^during /during /p')"
kv_check_contains "the move completes" "$out" "done"
kv_wait 10 wm_is "451 273 200 150" wm_frame_geom "$w"
kv_check_eq "on release the window takes the outline's place" "451 273 200 150" "$(wm_frame_geom "$w")"
kv_check_eq "the window moved with its frame" "451 273 200 150" \
  "$(wm_geom "$w" | awk '{print $1, $2, $3, $4}')"

# A second move back up and left, across the old place.
out=$("$WM_XTEST" outline-move "$w" -101 -57)
kv_check_eq "second move: still in place while dragging" "during 451 273" \
  "$(printf '%s\n' "$out" | grep '^during')"
kv_wait 10 wm_is "350 216 200 150" wm_frame_geom "$w"
kv_check_eq "second move lands" "350 216 200 150" "$(wm_frame_geom "$w")"

# The server is free again: another client is served and kvwm answers.
kv_check "an ordinary client gets through" xdotool getmouselocation
wm_barrier
kv_check "kvwm still runs" kv_alive "$KV_KVWM_PID"
kv_done
