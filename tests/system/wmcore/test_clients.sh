#!/bin/bash
# Client windows under kvwm's core: adoption and framing, size hints, Motif
# and window-type rules, allowed actions, lowering, activation through
# EWMH, the swallowed key combinations and the release of a window that
# goes away.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/wmcore/wm_lib.sh"

wm_stub_launcher
kv_start_x 1280x720
kv_start_bus
printf 'bw 2\n' > "$HOME/.wmcorerc"
kv_start_kvwm
kvwm_pid=$KV_KVWM_PID

stacking() { wm_root_prop _NET_CLIENT_LIST_STACKING; }

# --- adoption and framing
fakewin --name "App A" --size 400x300 --pos 10,10 >/tmp/fakewin-a.log 2>&1 &
kv_wait 10 wm_window "App A"
a=$(wm_window "App A")
kv_wait 10 wm_framed "$a"
fa=$(wm_parent "$a")
kv_check_eq "frame of A: size of the window, option border" "400 300 2" \
  "$(wm_geom "$fa" | awk '{print $3, $4, $5}')"
kv_check_eq "window A at 0,0 inside its frame, no border" "0 0" \
  "$(xwininfo -id "$a" | awk '/Relative upper-left/ {printf "%s ", $NF}' | sed 's/ $//')"
kv_check_contains "WM_STATE Normal" "$(xprop -id "$a" WM_STATE)" "window state: Normal"
kv_check_eq "7 allowed actions" \
  "_NET_WM_ACTION_MOVE, _NET_WM_ACTION_MAXIMIZE_HORZ, _NET_WM_ACTION_MAXIMIZE_VERT, _NET_WM_ACTION_FULLSCREEN, _NET_WM_ACTION_CHANGE_DESKTOP, _NET_WM_ACTION_CLOSE, _NET_WM_ACTION_RESIZE" \
  "$(xprop -id "$a" _NET_WM_ALLOWED_ACTIONS | sed 's/^[^=]*= //')"

fakewin --name "App B" --size 400x300 --pos 100,100 >/tmp/fakewin-b.log 2>&1 &
kv_wait 10 wm_window "App B"
b=$(wm_window "App B")
kv_wait 10 wm_framed "$b"
fb=$(wm_parent "$b")
kv_check_eq "client list in adoption order" "$(wm_hex "$a"), $(wm_hex "$b")" \
  "$(wm_root_prop _NET_CLIENT_LIST)"
kv_check_eq "stacking: the new window on top" "$(wm_hex "$a"), $(wm_hex "$b")" "$(stacking)"

# xwininfo lists the root's children top first.
frames_top_first() { xwininfo -root -children | grep -oE "$fa|$fb" | tr '\n' ' '; }
kv_check_eq "frame of B above frame of A" "$fb $fa " "$(frames_top_first)"

# --- lowering with Alt + button 3 on the frame
xdotool mousemove 300 300
xdotool keydown alt click 3 keyup alt
kv_wait 10 wm_is "$(wm_hex "$b"), $(wm_hex "$a")" stacking
kv_check_eq "B lowered below A" "$(wm_hex "$b"), $(wm_hex "$a")" "$(stacking)"
kv_check_eq "frames stacked B below A" "$fa $fb " "$(frames_top_first)"
# B is now the lowest: lowering it again changes nothing.
xdotool mousemove 450 380
xdotool keydown alt click 3 keyup alt
wm_barrier
kv_check_eq "lowering the lowest does nothing" "$(wm_hex "$b"), $(wm_hex "$a")" "$(stacking)"
# Buttons without a meaning do nothing.
xdotool mousemove 300 300 keydown alt click 4 click 5 keyup alt
wm_barrier
kv_check_eq "buttons 4 and 5 do nothing" "$(wm_hex "$b"), $(wm_hex "$a")" "$(stacking)"

# --- activation through _NET_ACTIVE_WINDOW (a pager's request)
xdotool windowactivate "$b"
kv_wait 10 wm_is "$b" xdotool getactivewindow
kv_check_eq "getactivewindow after windowactivate B" "$b" "$(xdotool getactivewindow)"
xdotool windowactivate "$a"
kv_wait 10 wm_is "$a" xdotool getactivewindow
kv_check_eq "_NET_ACTIVE_WINDOW follows" "$(wm_hex "$a")" "$(wm_root_prop _NET_ACTIVE_WINDOW)"
kv_check_eq "X input focus on A" "$a" "$(xdotool getwindowfocus)"

# --- the grabbed key combinations never reach the focused app
fakewin --name "Keys" --size 200x100 --pos 600,400 --keylog /tmp/keys.log >/tmp/fakewin-k.log 2>&1 &
kv_wait 10 wm_window "Keys"
k=$(wm_window "Keys")
kv_wait 10 wm_framed "$k"
xdotool windowactivate "$k"
kv_wait 10 wm_is "$k" xdotool getwindowfocus
xdotool key ctrl+alt+Return ctrl+alt+shift+Escape alt+Tab ctrl+alt+x a
kv_wait 10 grep -qx a /tmp/keys.log
keys=$(tr '\n' ' ' < /tmp/keys.log)
kv_check_not_contains "Control+Alt+Return swallowed" "$keys" "Return"
kv_check_not_contains "Control+Alt+Shift+Escape swallowed" "$keys" "Escape"
kv_check_not_contains "Alt+Tab swallowed" "$keys" "Tab"
kv_check_not_contains "Control+Alt+x swallowed" "$keys" " x "
kv_check_contains "plain keys reach the app" "$keys" "a"
kv_check "kvwm saw the swallowed key" grep -q "\[EVENTS\] ====== event=KeyPress" /tmp/kvwm.log

# --- minimum size: a 10x10 window with minimum 100x50
"$WM_TESTWIN" --name "Small" --size 10x10 --pos 700,20 --min 100x50 --log /tmp/small.log >/dev/null 2>&1 &
kv_wait 10 wm_window "Small"
s=$(wm_window "Small")
kv_wait 10 wm_framed "$s"
fs=$(wm_parent "$s")
kv_check_eq "framed at the minimum size" "100 50" "$(wm_geom "$fs" | awk '{print $3, $4}')"
kv_check_eq "window fills the frame" "100 50" "$(wm_geom "$s" | awk '{print $3, $4}')"
kv_wait 10 grep -q "configure synthetic=1 .* 100 50" /tmp/small.log
kv_check "synthetic ConfigureNotify with the minimum size" grep -q "configure synthetic=1 .* 100 50" /tmp/small.log
# A request below the minimum is clamped, for the window and its frame.
xdotool windowsize "$s" 20 20
xdotool windowsize "$s" 30 30
wm_barrier
kv_check_eq "frame keeps the clamped size" "100 50" "$(wm_geom "$fs" | awk '{print $3, $4}')"
kv_check_eq "window keeps the clamped size" "100 50" "$(wm_geom "$s" | awk '{print $3, $4}')"
xdotool windowsize "$s" 250 120
kv_wait 10 wm_is "250 120" wm_size "$fs"
kv_check_eq "a larger request resizes the frame" "250 120" "$(wm_geom "$fs" | awk '{print $3, $4}')"
kv_check_eq "and the window" "250 120" "$(wm_geom "$s" | awk '{print $3, $4}')"

# --- fixed size: no RESIZE action; fixed in one direction only: all 7
"$WM_TESTWIN" --name "Fixed" --size 100x80 --min 100x80 --max 100x80 >/dev/null 2>&1 &
"$WM_TESTWIN" --name "Half" --size 100x80 --min 100x80 --max 100x200 >/dev/null 2>&1 &
kv_wait 10 wm_window "Fixed"
kv_wait 10 wm_window "Half"
fx=$(wm_window "Fixed")
hf=$(wm_window "Half")
kv_wait 10 wm_framed "$fx"
kv_wait 10 wm_framed "$hf"
kv_check_not_contains "fixed size: no RESIZE" "$(xprop -id "$fx" _NET_WM_ALLOWED_ACTIONS)" "RESIZE"
kv_check_eq "fixed size: 6 actions" 6 "$(xprop -id "$fx" _NET_WM_ALLOWED_ACTIONS | tr ',' '\n' | grep -c _NET_WM_ACTION)"
kv_check_eq "fixed in one direction: 7 actions" 7 "$(xprop -id "$hf" _NET_WM_ALLOWED_ACTIONS | tr ',' '\n' | grep -c _NET_WM_ACTION)"

# --- Motif decorations off: no frame border whatever bw says
"$WM_TESTWIN" --name "NoDecor" --size 120x90 --pos 300,500 --motif-noborder >/dev/null 2>&1 &
kv_wait 10 wm_window "NoDecor"
nd=$(wm_window "NoDecor")
kv_wait 10 wm_framed "$nd"
kv_check_eq "Motif window: border 0" 0 "$(wm_geom "$(wm_parent "$nd")" | awk '{print $5}')"

# --- a desktop-type window is mapped and left alone
fakewin --name "Desk" --type desktop --size 200x100 --pos 900,500 >/tmp/fakewin-d.log 2>&1 &
kv_wait 10 wm_window "Desk"
d=$(wm_window "Desk")
kv_wait 10 sh -c "xwininfo -id $d | grep -q IsViewable"
kv_check_contains "desktop window is mapped" "$(xwininfo -id "$d")" "IsViewable"
kv_check_eq "desktop window has no frame" "$(wm_root_hex)" "$(wm_parent "$d")"
kv_check_not_contains "desktop window is not a client" "$(wm_root_prop _NET_CLIENT_LIST)" "$(wm_hex "$d")"

# --- a window that goes away is released and unlisted
xdotool windowkill "$b" 2>/dev/null || kill "$(xprop -id "$b" _NET_WM_PID | awk '{print $NF}')"
kv_wait 10 sh -c "! xprop -root _NET_CLIENT_LIST | grep -qi $(wm_hex "$b")"
kv_check_not_contains "B left the stacking list" "$(stacking)" "$(wm_hex "$b")"
kv_check "B's frame is destroyed" sh -c "! xwininfo -id $fb >/dev/null 2>&1"
kv_check_contains "released client logged" "$(cat /tmp/kvwm.log)" "remove client w=$b"

# --- properties in another format than the core reads (8 or 16 bits where it
# reads 32) count as missing: no border change, no desktop type, no saved
# maximise.  Under the sanitizer build a read past them is a report.
odd=0
for fmt in "8 16" "16 8"; do
  set -- $fmt
  odd=$((odd + 1))
  "$WM_TESTWIN" --name "Odd$odd" --size 150x100 --pos 50,400 \
    --prop "_MOTIF_WM_HINTS:_MOTIF_WM_HINTS:$1:2,0,0,0,0" \
    --prop "_NET_WM_WINDOW_TYPE:ATOM:$2:_NET_WM_WINDOW_TYPE_DESKTOP,1,2,3,4,5,6,7" \
    --prop "_WMCORE_UNMAXIMISED_HORZ:CARDINAL:$2:5,300" \
    --prop "_WMCORE_UNMAXIMISED_VERT:CARDINAL:$1:6,200" >/dev/null 2>&1 &
  kv_wait 10 wm_window "Odd$odd"
  o=$(wm_window "Odd$odd")
  kv_wait 10 wm_framed "$o"
  kv_check "format $1/$2 properties: the window is framed" wm_framed "$o"
  kv_wait 10 wm_in_client_list "$o"
  kv_check "format $1/$2 properties: a client, not a desktop" wm_in_client_list "$o"
  kv_check_eq "format $1/$2 Motif hints: the option border" 2 \
    "$(wm_geom "$(wm_parent "$o")" | awk '{print $5}')"
  # Not maximised on adoption: a toggle maximises it in both directions.
  "$WM_TESTWIN" --send _NET_WM_STATE "$o" 2 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT
  kv_wait 10 wm_is "1280 720" wm_size "$o"
  kv_check_eq "format $1/$2 saved sizes: a toggle maximises" "1280 720" "$(wm_size "$o")"
done

# --- sizes and positions from clients beyond 16 bits are clamped; what goes
# to the server for a frame, after the border and gravity steps, never wraps.
# frame_corner <window>: "x y" of its frame's outer corner on the root.
frame_corner() {
  xwininfo -id "$(wm_parent "$1")" 2>/dev/null |
    awk '/Relative upper-left X/ {x=$NF} /Relative upper-left Y/ {y=$NF} END {print x, y}'
}
"$WM_TESTWIN" --name "Huge" --size 100x80 --min 65536x65536 >/dev/null 2>&1 &
kv_wait 10 wm_window "Huge"
hg=$(wm_window "Huge")
kv_wait 10 wm_framed "$hg"
kv_check "a minimum size of 65536 still gets a frame" wm_framed "$hg"
kv_wait 10 wm_in_client_list "$hg"
kv_check "and is a client" wm_in_client_list "$hg"
kv_check_eq "framed at the largest size" "65535 65535" "$(wm_size "$(wm_parent "$hg")")"

"$WM_TESTWIN" --name "Far" --size 100x80 --pos 20,20 >/dev/null 2>&1 &
kv_wait 10 wm_window "Far"
fr=$(wm_window "Far")
kv_wait 10 wm_framed "$fr"
# A pager's move-resize (source 2, x y width height): x 40000, width 70000.
"$WM_TESTWIN" --send _NET_MOVERESIZE_WINDOW "$fr" 0x2F00 40000 30 70000 90
kv_wait 10 wm_is "65535 90" wm_size "$fr"
kv_check_eq "a width of 70000 gives the largest width" "65535 90" "$(wm_size "$(wm_parent "$fr")")"
kv_check_eq "an x of 40000 gives the largest x" 32767 "$(wm_geom "$fr" | awk '{print $1}')"
kv_check_eq "and its frame (bw 2) stays in range" "32765 28" "$(frame_corner "$fr")"
# x -40000: the frame's corner, 2 pixels left of the window, stops at the range.
"$WM_TESTWIN" --send _NET_MOVERESIZE_WINDOW "$fr" 0x2F00 -40000 -32768 100 90
kv_wait 10 wm_is "100 90" wm_size "$fr"
kv_check_eq "an x of -40000 with bw 2: the frame at the smallest x" "-32768 -32768" \
  "$(frame_corner "$fr")"

# A window with its own border of 40000 and SouthEast gravity (WM_NORMAL_HINTS
# with only PWinGravity): adoption moves it past the range, the frame stays in.
"$WM_TESTWIN" --name "Thick" --size 100x80 --pos 100,100 --border 40000 \
  --prop "WM_NORMAL_HINTS:WM_SIZE_HINTS:32:512,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,9" >/dev/null 2>&1 &
kv_wait 10 wm_window "Thick"
th=$(wm_window "Thick")
kv_wait 10 wm_framed "$th"
kv_check_eq "own border 40000, SouthEast: the frame at the largest x and y" "32765 32765" \
  "$(frame_corner "$th")"

# A saved width of 0xFFFFFFFF: restoring gives the largest width.
"$WM_TESTWIN" --name "Saved" --size 100x80 --pos 20,20 \
  --prop "_WMCORE_UNMAXIMISED_HORZ:CARDINAL:32:10,4294967295" >/dev/null 2>&1 &
kv_wait 10 wm_window "Saved"
sv=$(wm_window "Saved")
kv_wait 10 wm_framed "$sv"
"$WM_TESTWIN" --send _NET_WM_STATE "$sv" 0 _NET_WM_STATE_MAXIMIZED_HORZ 0
kv_wait 10 wm_is "65535 80" wm_size "$sv"
kv_check_eq "a saved width of 0xFFFFFFFF restores the largest width" "65535 80" \
  "$(wm_size "$(wm_parent "$sv")")"

# A negative maximum size is no maximum: the next request is not shrunk to 1x1.
"$WM_TESTWIN" --name "NegMax" --size 150x100 --pos 400,300 --max -5x-5 >/dev/null 2>&1 &
kv_wait 10 wm_window "NegMax"
nm=$(wm_window "NegMax")
kv_wait 10 wm_framed "$nm"
xdotool windowsize "$nm" 160 110
kv_wait 10 wm_is "160 110" wm_size "$(wm_parent "$nm")"
kv_check_eq "maximum -5: a request for 160x110 is granted" "160 110" \
  "$(wm_size "$(wm_parent "$nm")")"
kv_check_eq "and the window fills its frame" "160 110" "$(wm_size "$nm")"

kv_check "kvwm still runs" kv_alive "$kvwm_pid"
kv_done
