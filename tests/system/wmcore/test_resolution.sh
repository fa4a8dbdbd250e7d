#!/bin/bash
# XRandR and kvwm's core: no RandR 1.2 means no window manager; after a
# screen-size change on the watched output kvwm ends only when the launcher
# alone is in front (/tmp/topwindow).  Runs on Xephyr inside Xvfb, whose
# output "default" can switch sizes (KVWM_OUTPUT names it).
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/wmcore/wm_lib.sh"

wm_stub_launcher
kv_start_bus

# --- a server without RandR
Xvfb :3 -screen 0 800x600x24 -nolisten tcp -extension RANDR >/tmp/xvfb-norandr.log 2>&1 &
DISPLAY=:3 kv_wait 20 xdpyinfo
kv_check_not_contains "the server has no RandR" "$(DISPLAY=:3 xdpyinfo)" "RANDR"
DISPLAY=:3 timeout 20 "$KV_SERVER/kvwm" >/tmp/kvwm-norandr.log 2>&1
kv_check_eq "kvwm ends with status 1 without RandR" 1 "$?"
kv_check_eq "no window manager left on it" "" "$(DISPLAY=:3 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o 'window id')"

# --- Xephyr with switchable sizes
kv_start_x 1920x1080
Xephyr :1 -resizeable -screen 1024x768 -nolisten tcp >/tmp/xephyr.log 2>&1 &
export DISPLAY=:1
kv_wait 20 xdpyinfo
kv_check_contains "Xephyr offers 1280x1024" "$(xrandr 2>/dev/null)" "1280x1024"

size_is() { xrandr 2>/dev/null | grep -q "current $1 x $2,"; }

# Watching the default "HDMI3", which Xephyr lacks: a size change never
# counts, whatever /tmp/topwindow says.
rm -f /tmp/topwindow
kv_start_kvwm
pid=$KV_KVWM_PID
kv_wait 10 grep -q "resolution_changed fail: disconnect" /tmp/kvwm.log
xrandr -s 1280x1024
kv_wait 10 size_is 1280 1024
kv_wait 10 grep -q "XRRScreenChangeNotifyEvent: sizeindex" /tmp/kvwm.log
wm_barrier
kv_check "HDMI3 missing: kvwm keeps running" kv_alive "$pid"
kill -TERM "$pid"
kv_wait 15 wm_exited "$pid"
wait "$pid"

# Watching "default": another app in front keeps kvwm running.
export KVWM_OUTPUT=default
printf 'Korvane Lumbra\nWeb youtube\n' > /tmp/topwindow
kv_start_kvwm
pid=$KV_KVWM_PID
kv_wait 10 grep -q "resolution init: " /tmp/kvwm.log
xrandr -s 1024x768
kv_wait 10 grep -q "resolution or prefer changed: from [0-9]*:1280x1024@[0-9]* to [0-9]*:1024x768@" /tmp/kvwm.log
kv_wait 10 grep -q "It has other app exist which does not kill by itself" /tmp/kvwm.log
wm_barrier
kv_check "another app in front: kvwm keeps running" kv_alive "$pid"
kv_check_eq "the other-app line once per other line" 1 \
  "$(grep -c 'It has other app exist' /tmp/kvwm.log)"

# The launcher alone in front: the next change ends kvwm, with status 0.
printf 'Korvane Lumbra\n' > /tmp/topwindow
xrandr -s 800x600
kv_wait 15 wm_exited "$pid"
wait "$pid"
kv_check_eq "launcher alone in front: kvwm ends with status 0" 0 "$?"
kv_check_contains "it saw the change" "$(grep -o 'resolution or prefer changed.*' /tmp/kvwm.log)" ":1024x768@0 to 7:800x600@"

# A missing /tmp/topwindow counts as the launcher alone.
rm -f /tmp/topwindow
kv_start_kvwm
pid=$KV_KVWM_PID
kv_wait 10 grep -q "resolution init: " /tmp/kvwm.log
xrandr -s 1024x768
kv_wait 15 wm_exited "$pid"
wait "$pid"
kv_check_eq "missing /tmp/topwindow: kvwm ends with status 0" 0 "$?"
kv_done
