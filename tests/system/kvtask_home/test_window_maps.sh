#!/bin/bash
# Every launcher window has its full size from its first map, also those
# whose pictures are decoded only when they are first shown: the home
# window, the loading window and, over three first periods (a fresh
# launcher each), the screensaver window.  The launcher logs each map with
# the size the window is mapped at.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_home/home_lib.sh"

touch /tmp/kvlumbra_reload_itself  # the first launcher kvwm starts signals no one
start_session 1920x1080
mkdir -p "$KV_APPCONF"
printf 'screen_type = 4\nscreen_time = 60\n' > "$KV_APPCONF/screensaver"
reg_tile 0 T0
reg_tile 1 T1

# mapped_size <window id>: the size of the first map of that window since
# the mark.
mapped_size() {
  log_since | sed -n "s/^\[KVTASK\] $1 mapped at \([0-9]*x[0-9]*\)\$/\1/p" | head -1 | kv_some
}

for period in 1 2 3; do
  touch /tmp/kvlumbra_reload_itself
  log_mark
  restart_launcher
  if [ "$period" = 1 ]; then
    kv_wait 20 mapped_size window_lumbra >/dev/null
    kv_check_eq "home window mapped full size" 1920x1080 "$(mapped_size window_lumbra)"
    kill -USR1 "$KVTASK_PID"
    kv_wait 20 mapped_size window_loading >/dev/null
    kv_check_eq "loading window mapped full size" 1920x1080 "$(mapped_size window_loading)"
    kill -USR2 "$KVTASK_PID"
  fi
  # The idle time is 60 s; the screensaver maps once it has passed.
  kv_wait 120 mapped_size window_screensaver >/dev/null
  kv_check_eq "screensaver mapped full size (first period $period)" 1920x1080 \
    "$(mapped_size window_screensaver)"
done

kv_check "launcher alive" kv_alive "$KVTASK_PID"
kv_done
