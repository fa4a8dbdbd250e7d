#!/bin/bash
# The whole appliance start-up: X, session bus, kvwm, kvregister over sample
# app packages, and the launcher started by kvwm through open_kvlumbra.
# Checks the ready flag, the home screen on screen, the registered tiles,
# and that a killed launcher comes back.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

kv_start_x 1920x1080
kv_start_bus
displaymoded >>/tmp/displaymoded.log 2>&1 &
"$KV_SRC/tools/sample_apps.sh" / >/tmp/sample_apps.log 2>&1
kv_check "sample packages made" test -d "$KV_ROOT/movieplayer/kvlumbra"

kv_start_kvwm
KVWM=$KV_KVWM_PID
"$KV_SERVER/kvregister" >/tmp/kvregister.log 2>&1
kv_check_eq "kvregister ends normally" 0 $?

# The launcher reads its tiles at its own start; the outside start-up
# restarts it once the registry is filled.
kv_wait 30 sh -c 'pidof kvtask' || true
rm -f /tmp/kvlumbra_ready
for p in $(pidof kvtask); do kill -KILL "$p"; done
kv_wait 60 test -e /tmp/kvlumbra_ready
first=$(kv_launcher_pid)
kv_check "launcher runs" test -n "$first"

# The query asks kvwm over the bus with a short time-out: on a loaded
# machine a try may go unanswered, so it is tried a few times.
for try in 1 2 3 4 5; do
  count=$(cd "$KV_SERVER/kvtask" && ./kvtask -t number 2>/dev/null | tail -n 1)
  case $count in *12*) break ;; esac
  sleep 1
done
kv_check_contains "kvtask -t number counts the registered tiles" "$count" "12"
for try in 1 2 3 4 5; do
  list=$(cd "$KV_SERVER/kvtask" && ./kvtask -t list 2>/dev/null)
  case $list in *Weather*) break ;; esac
  sleep 1
done
for t in Movies Music Chat Photos Weather; do
  kv_check_contains "tile $t listed" "$list" "$t"
done
kv_check "home screen window mapped" kv_poll 20 sh -c 'xdotool search --onlyvisible --name "^kvtask$" | grep -q .'

mkdir -p "$KV_BUILD/test-artifacts"
shot="$KV_BUILD/test-artifacts/boot-home.png"
# The home screen is drawn some time after its window maps.
not_blank() {
  local sd
  import -window root "$shot" 2>/dev/null || return 1
  sd=$(convert-im6.q16 "$shot" -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null)
  awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }'
}
kv_check "home screen is not blank" kv_poll_screen 20 not_blank
kv_check "screenshot saved" test -s "$shot"

# A launcher killed from outside is started again by kvwm.
rm -f /tmp/kvlumbra_ready
kill -KILL "$first"
new_launcher() { local p; p=$(kv_launcher_pid); [ -n "$p" ] && [ "$p" != "$first" ]; }
kv_wait 30 new_launcher
kv_wait 60 test -e /tmp/kvlumbra_ready
kv_check "launcher restarted with a new process" new_launcher

kv_check "kvwm still alive" kv_alive "$KVWM"
kill -TERM "$KVWM"
kv_poll 20 eval "! kv_alive $KVWM"
wait "$KVWM"
kv_check_eq "kvwm ends with status 0 on SIGTERM" 0 $?
kv_check "launcher killed with kvwm" kv_poll 10 eval '[ -z "$(pidof kvtask)" ]' 
kv_done
