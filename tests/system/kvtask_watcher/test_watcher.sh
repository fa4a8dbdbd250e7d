#!/bin/bash
# The foreground watcher with the real kvwm and launcher: /tmp/topwindow
# follows the app in front (display names), a new app window is placed in
# the overscan area, TASK_TOP subscribers hear each change, the volume-bar
# request file is served, and the launcher's pointer moves go through the
# virtual mouse.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_watcher/watcher_lib.sh"

mkdir -p "$KV_APPCONF"
echo 5 > "$KV_APPCONF/cropping"
start_session

# ---- the first tick publishes the launcher
kv_wait 10 topwindow_is "Korvane Lumbra" && kv_pass "launcher in front at start"
kv_check "overscan read at start" grep -qF "Kvlumbra Cropping = 0.050000" "$KVTASK_LOG"

# ---- a subscriber of TASK_TOP
"$KV_PEER" --name org.test.Watch --log /tmp/watch.log > /tmp/watch.out 2>&1 &
kv_wait 10 grep -q ready /tmp/watch.out
dbus-send --session --print-reply --dest=com.korvane.kvtask /KvTask com.korvane.kvtask.service_register \
  string:org.test.Watch string:/watch string:top_changed int32:0 >/dev/null
kv_check "subscription stored" grep -qx "org.test.Watch:/watch:top_changed:0" "$KV_APPCONF/register"

# ---- an app in front: published, placed and sized for 5 % overscan
log_mark
app "My App" --size 800x600 --pos 10,10
activate "$APP_WIN"
kv_wait 10 topwindow_is "My App" && kv_pass "app's title published"
kv_wait 5 sh -c "[ \"\$(xwininfo -id $APP_WIN | awk '/^ *Width/ {print \$NF}')\" = 1727 ]"
kv_check_eq "app window placed in the overscan area" "96,54 1727x971" "$(geometry "$APP_WIN")"
kv_check "change printed" log_has "Top window is My App (pid=$APP_PID)"
kv_wait 5 grep -qF "/watch|org.test.Watch|top_changed|My App|$APP_PID" /tmp/watch.log &&
  kv_pass "subscriber told of the app"

# ---- the launcher back: published, subscriber told with the launcher's pid
back_home
kv_check_eq "launcher back in front" "Korvane Lumbra" "$(topwindow)"
kv_wait 5 grep -qF "|top_changed|kvlumbra|$KVTASK_PID" /tmp/watch.log && kv_pass "subscriber told of the launcher"

# ---- the surveillance viewer: published by its fixed name, left where it is
app CamPane --size 640x360 --pos 20,30
activate "$APP_WIN"
kv_wait 10 topwindow_is "Surveillance" && kv_pass "CamPane published as Surveillance"
sleep 1
kv_check_eq "viewer window not moved" "20,30 640x360" "$(geometry "$APP_WIN")"
back_home

# ---- a web tile started by name: its browser window is "Web <text>".  It
# maps under the pointer, which the launcher put in the middle of the
# screen, and so becomes the active window.
reg_tile 0 web_News "fakewin --name 'News - Chromium' --size 1700x900"
restart_launcher
echo "Web News" > "$KV_APPCONF/runapp"
log_mark
kill -HUP "$KVTASK_PID"
kv_wait 20 topwindow_is "Web News" && kv_pass "browser window published as Web News"
WEB_WIN=$(xdotool search --name '^News - Chromium$' | head -1)
placed() { [ "$(geometry "$WEB_WIN" | cut -d' ' -f1)" = 96,54 ]; }
kv_wait 10 placed
kv_check_eq "browser window moved, not sized" "96,54 1700x900" "$(geometry "$WEB_WIN")"
back_home

# ---- the volume-bar request file is served by the tick
touch /tmp/kvlumbra_vol_show
kv_wait 5 test ! -e /tmp/kvlumbra_vol_show && kv_pass "volume request file consumed"

# ---- the virtual mouse: the launcher writes each pointer move as one step
# to the device, whose stand-in logs it and moves the pointer by it
xdotool mousemove 100 100
kv_wait 5 kv_pointer_at 100 100
app "Step App"
activate "$APP_WIN"
kv_wait 10 topwindow_is "Step App"
back_home
# Back home the pointer goes to the middle of the right edge, (1920, 540),
# in one step from where it was; the screen's edge stops it at 1919.
kv_wait 5 grep -qx "ghostptr: step 1820 440" /tmp/ghostptr.log && kv_pass "pointer step to the right edge"
kv_check "pointer moved by the step" kv_pointer_at 1919 540

kv_check "launcher still running" launcher_alive
kv_done
