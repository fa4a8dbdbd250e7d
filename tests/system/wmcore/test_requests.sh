#!/bin/bash
# EWMH requests that clients and pagers send to kvwm's core, and the key
# grabs after a keyboard-map change.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/wmcore/wm_lib.sh"

wm_stub_launcher
kv_start_x 1280x720
kv_start_bus
printf 'bw 2\n' > "$HOME/.wmcorerc"
kv_start_kvwm
kvwm_pid=$KV_KVWM_PID
send() { "$WM_TESTWIN" --send "$@"; }

"$WM_TESTWIN" --name "Lower" --size 200x150 --pos 100,100 >/dev/null 2>&1 &
kv_wait 10 wm_window "Lower"
lo=$(wm_window "Lower")
kv_wait 10 wm_framed "$lo"
"$WM_TESTWIN" --name "Upper" --size 200x150 --pos 150,150 >/dev/null 2>&1 &
kv_wait 10 wm_window "Upper"
up=$(wm_window "Upper")
kv_wait 10 wm_framed "$up"
flo=$(wm_parent "$lo")
fup=$(wm_parent "$up")
frames_top_first() { xwininfo -root -children | grep -oE "$flo|$fup" | tr '\n' ' '; }
kv_check_eq "Upper's frame on top" "$fup $flo " "$(frames_top_first)"

# _NET_RESTACK_WINDOW from a pager names client windows: Lower goes above Upper.
send _NET_RESTACK_WINDOW "$lo" 2 "$up" 0
kv_wait 10 wm_is "$flo $fup " frames_top_first
kv_check_eq "restacked above its sibling's frame" "$flo $fup " "$(frames_top_first)"
kv_check "Lower is still managed" wm_in_client_list "$lo"

# _NET_MOVERESIZE_WINDOW from a pager: x, y, width and height (bits 8-11).
send _NET_MOVERESIZE_WINDOW "$lo" $(( (2 << 12) | (15 << 8) )) 30 40 250 120
kv_wait 10 wm_is "250 120" wm_size "$lo"
kv_check_eq "moved and resized" "30 40 250 120" \
  "$(wm_geom "$lo" | awk '{print $1, $2, $3, $4}')"
# From an application (source 1) it is ignored.
send _NET_MOVERESIZE_WINDOW "$lo" $(( (1 << 12) | (15 << 8) )) 300 300 100 100
wm_barrier
kv_check_eq "application's move-resize ignored" "30 40 250 120" \
  "$(wm_geom "$lo" | awk '{print $1, $2, $3, $4}')"

# _NET_ACTIVE_WINDOW: a pager's request focuses, an application's does not.
send _NET_ACTIVE_WINDOW "$up" 2
kv_wait 10 wm_is "$(wm_hex "$up")" wm_root_prop _NET_ACTIVE_WINDOW
send _NET_ACTIVE_WINDOW "$lo" 1
wm_barrier
kv_check_eq "application's activation ignored" "$(wm_hex "$up")" "$(wm_root_prop _NET_ACTIVE_WINDOW)"

# _NET_REQUEST_FRAME_EXTENTS: written for a window not managed, not for a client.
fakewin --name "Desk" --type desktop --size 100x100 --pos 1000,500 >/dev/null 2>&1 &
kv_wait 10 wm_window "Desk"
desk=$(wm_window "Desk")
send _NET_REQUEST_FRAME_EXTENTS "$desk"
kv_wait 10 sh -c "xprop -id $desk _NET_FRAME_EXTENTS | grep -q '='"
kv_check_eq "frame extents of an unmanaged window" "_NET_FRAME_EXTENTS(CARDINAL) = 2, 2, 2, 2" \
  "$(xprop -id "$desk" _NET_FRAME_EXTENTS)"
send _NET_REQUEST_FRAME_EXTENTS "$up"
wm_barrier
kv_check_contains "no frame extents on a client" "$(xprop -id "$up" _NET_FRAME_EXTENTS)" "not found"

# _NET_CLOSE_WINDOW from a pager: a window without WM_DELETE_WINDOW loses
# its X client; from an application nothing happens.
fakewin --name "Closer" --size 100x100 --pos 600,100 >/tmp/closer.log 2>&1 &
closer_pid=$!
kv_wait 10 wm_window "Closer"
cl=$(wm_window "Closer")
kv_wait 10 wm_framed "$cl"
send _NET_CLOSE_WINDOW "$cl" 0 1
wm_barrier
kv_check "application's close ignored" kv_alive "$closer_pid"
send _NET_CLOSE_WINDOW "$cl" 0 2
kv_wait 10 sh -c "! xwininfo -id $cl >/dev/null 2>&1"
kv_check "pager's close removed the window" sh -c "! xwininfo -id $cl >/dev/null 2>&1"
kv_wait 10 sh -c "! xprop -root _NET_CLIENT_LIST | grep -qi $(wm_hex "$cl")"

# A ClientMessage of type Kvwm_Atom reaches kvwm's task switch whatever
# its window and data.
n=$(grep -c "Ready to switch window" /tmp/kvwm.log)
send Kvwm_Atom "$up" 7 7 7
kv_wait 10 wm_log_count_above "Ready to switch window" "$n"
kv_check "Kvwm_Atom message runs the task switch" wm_log_count_above "Ready to switch window" "$n"

# Keyboard map change: a grabbed key symbol that the new map lacks is not
# grabbed (keycode 0 would grab every key with those modifiers).
fakewin --name "Keys" --size 200x100 --pos 600,400 --keylog /tmp/keys.log >/dev/null 2>&1 &
kv_wait 10 wm_window "Keys"
k=$(wm_window "Keys")
kv_wait 10 wm_framed "$k"
kc=$(xmodmap -pke | awk '$4 == "d" {print $2; exit}')
xmodmap -e "keycode $kc = "
kv_wait 10 grep -q "event=MappingNotify" /tmp/kvwm.log
xdotool windowactivate "$k"
kv_wait 10 wm_is "$k" xdotool getwindowfocus
xdotool key ctrl+alt+q ctrl+alt+Return a
kv_wait 10 grep -qx a /tmp/keys.log
kv_check "Control+Alt+q reaches the app" grep -qx q /tmp/keys.log
kv_check "Control+Alt+Return is still grabbed" sh -c "! grep -qx Return /tmp/keys.log"

kv_check "kvwm still runs" kv_alive "$kvwm_pid"
kv_done
