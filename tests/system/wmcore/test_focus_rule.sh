#!/bin/bash
# The focus rule of pointer entry: the core asks kvwm for the names of the
# windows on its record, and does not give the focus back to the launcher
# while an app is on record, unless an app's window was the last one
# unmapped.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/wmcore/wm_lib.sh"

wm_stub_launcher
kv_start_x 1280x720
kv_start_bus
kv_start_kvwm

# Process ids that are no process, so that nothing is killed for them.
fakewin --name "Some App" --pid 999999 --size 300x200 --pos 50,50 >/dev/null 2>&1 &
fakewin --name "kvtask" --pid 999998 --size 300x200 --pos 600,50 >/dev/null 2>&1 &
kv_wait 10 wm_window "Some App"
kv_wait 10 wm_window "kvtask"
app=$(wm_window "Some App")
launcher=$(wm_window "kvtask")
kv_wait 10 wm_framed "$app"
kv_wait 10 wm_framed "$launcher"
windowlist() { dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.windowlist 2>&1; }
on_record() { windowlist | grep -q "$1"; }
kv_wait 10 on_record "Some App"
active() { wm_root_prop _NET_ACTIVE_WINDOW; }
dont_back() { grep -c "Don't back to kvtask~" /tmp/kvwm.log; }

# Entering the app focuses it.
xdotool mousemove 200 150
kv_wait 10 wm_is "$(wm_hex "$app")" active
kv_check_eq "entering the app focuses it" "$(wm_hex "$app")" "$(active)"

# Entering the launcher while the app is on record: refused.
xdotool mousemove 750 150
kv_wait 10 wm_log_count_above "Don't back to kvtask~" 0
kv_check_contains "the core saw the app among kvwm's records" "$(cat /tmp/kvwm.log)" \
  "find app = Some App"
wm_barrier
kv_check_eq "the focus stays on the app" "$(wm_hex "$app")" "$(active)"

# After an app's window was unmapped, entering the launcher focuses it.
fakewin --name "Other App" --pid 999997 --size 100x100 --pos 50,400 >/dev/null 2>&1 &
kv_wait 10 wm_window "Other App"
other=$(wm_window "Other App")
kv_wait 10 wm_framed "$other"
xdotool windowunmap "$other"
kv_wait 10 grep -q "remove client w=$other " /tmp/kvwm.log
n=$(dont_back)
xdotool mousemove 1000 600 mousemove 750 150
kv_wait 10 wm_is "$(wm_hex "$launcher")" active
kv_check_eq "after an app was unmapped the launcher gets the focus" "$(wm_hex "$launcher")" "$(active)"
kv_check_eq "and nothing was refused" "$n" "$(dont_back)"
kv_check "kvwm still runs" kv_alive "$KV_KVWM_PID"
kv_done
