#!/bin/bash
# The loading window on request: SIGUSR1 shows it, SIGUSR2 takes it down
# within about a second, also when both arrive together; through D-Bus a
# request of t seconds keeps it up t + 1 s, a later request replaces the
# time, and 0 or less hides it.
# On a screenshot the loading animation turns in the middle of the black
# window, drawn above its background; so it does in the black loading
# window that stays up while a browser tile starts.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

start_session
reg_tile 0 Web "sleep 30 # chromium"
for i in $(seq 1 11); do reg_tile "$i" "T$i" ""; done
start_launcher

shown() { xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null | wc -l; }
BASE=$(shown)
loading_up() { [ "$(shown)" -gt "$BASE" ]; }
loading_down() { [ "$(shown)" -eq "$BASE" ]; }
show_loading() {
  dbus-send --session --print-reply --dest=com.korvane.kvtask /KvTask \
    com.korvane.kvtask.show_loading "int32:$1" >/dev/null
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The animation (128 x 128, dots in grey and the focus colour) in the
# middle of the 1920 x 1080 screen; black all around it.
ANIM=128x128+896+476
animation_shown() {
  kv_shot /tmp/loading.png &&
    [ "$(kv_count_near /tmp/loading.png $ANIM 109 122 138 30)" -gt 300 ] &&
    [ "$(kv_count_near /tmp/loading.png $ANIM 56 214 255 30)" -gt 100 ]
}

# Each timed request is checked against the fault it guards against (a
# window that stays for the 50 s of an earlier request), never against the
# speed of the machine: a loaded machine may take seconds to look.
DOWN_MS=25000   # half the 50 s

# sleep_until <t0> <ms>: until <ms> after <t0> (at once when that is past).
sleep_until() {
  local left=$(( $2 - ($(now_ms) - $1) ))
  [ "$left" -gt 0 ] && sleep "$((left / 1000)).$(printf '%03d' $((left % 1000)))"
  return 0
}

# SIGUSR1: up for 51 s.  The 1.5 s check comes first, timed from the
# signal: the screenshot checks after it take long on a loaded machine.
t0=$(now_ms)
kill -USR1 "$KVTASK_PID"
kv_wait 5 loading_up
sleep_until "$t0" 1500
kv_check "SIGUSR1: still up after 1.5 s" loading_up
kv_poll_screen 5 animation_shown
kv_check "the animation's grey dots are on screen" \
  test "$(kv_count_near /tmp/loading.png $ANIM 109 122 138 30)" -gt 300
kv_check "its turning dot in the focus colour too" \
  test "$(kv_count_near /tmp/loading.png $ANIM 56 214 255 30)" -gt 100
kv_check_eq "the rest of the window is black" 0 \
  "$(kv_count_not_near /tmp/loading.png 1920x400+0+0 0 0 0 8)"
[ -n "${KV_OUT:-}" ] && cp /tmp/loading.png "$KV_OUT/loading.png"
# A fresh 51 s, then SIGUSR2 takes it down.
kill -USR1 "$KVTASK_PID"
kv_wait 5 loading_up
t0=$(now_ms)
kill -USR2 "$KVTASK_PID"
kv_wait 10 loading_down
kv_check "SIGUSR2: down long before the 50 s" test $(( $(now_ms) - t0 )) -lt "$DOWN_MS"

# Signals that arrive together are served as sent: SIGUSR1 then SIGUSR2
# shows the window and takes it down again, never the other way round
# (which would leave it up for 51 s).  First with the launcher stopped
# while both are sent, so that both are pending when it goes on; then with
# two kill calls back to back, a few times.
usr_served() { grep -o 'signal id = SIGUSR[12] >>' "$KVTASK_LOG" | sed 's/.*SIGUSR\(.\).*/\1/'; }
usr_count() { usr_served | wc -l; }
pair_served() { [ "$(usr_count)" -ge $(( $1 + 2 )) ]; }
stopped_pair() {
  kill -STOP "$KVTASK_PID"
  kill -USR1 "$KVTASK_PID"; kill -USR2 "$KVTASK_PID"
  kill -CONT "$KVTASK_PID"
}
back_to_back() { kill -USR1 "$KVTASK_PID"; kill -USR2 "$KVTASK_PID"; }
# together <label> <command>: sends a pair and checks what is left of it.
together() {
  local label=$1 n t0
  n=$(usr_count)
  "$2"
  kv_wait 10 pair_served "$n" || return
  t0=$(now_ms)
  kv_check_eq "$label: served in the order sent" "1 2" "$(usr_served | tail -n +$((n + 1)) | xargs)"
  kv_wait 10 loading_down
  # A window shown by a late SIGUSR1 would be mapped by now and stay.
  sleep_until "$t0" $(( 3000 * ${KV_TIME_SCALE:-1} ))
  kv_check "$label: no loading window left" loading_down
}
together "stopped, SIGUSR1 and SIGUSR2, going on" stopped_pair
for try in 1 2 3; do together "SIGUSR1, SIGUSR2 back to back ($try)" back_to_back; done

# Five seconds asked: up for about six, then down.
t0=$(now_ms)
show_loading 5
kv_wait 5 loading_up
sleep_until "$t0" 1500
kv_check "5 s request still up after 1.5 s" loading_up
kv_wait 20 loading_down
kv_check "5 s request down after about 6 s, not 50" test $(( $(now_ms) - t0 )) -lt "$DOWN_MS"

# A later request replaces the remaining time.
show_loading 50
kv_wait 5 loading_up
t0=$(now_ms)
show_loading 0
kv_wait 10 loading_down
kv_check "0 replaces a running 50 s request" test $(( $(now_ms) - t0 )) -lt "$DOWN_MS"

# A negative request also takes the window down.
show_loading 50
kv_wait 5 loading_up
t0=$(now_ms)
show_loading -5
kv_wait 10 loading_down
kv_check "a negative request replaces a running 50 s request" test $(( $(now_ms) - t0 )) -lt "$DOWN_MS"
sleep 1.2
kv_check "and it stays down" loading_down

# A browser tile: the loading window over the black loading window; the
# first goes down after about 2 s, the second stays while the app starts.
key Return
kv_wait 5 loading_up
kv_wait 5 sh -c "[ \$(xdotool search --onlyvisible --name '^kvtask\$' | wc -l) -eq $((BASE + 1)) ]"
if kv_poll_screen 5 animation_shown; then kv_pass "black loading window: the animation on black"
else kv_fail "black loading window: the animation on black" "$(kv_count_near /tmp/loading.png $ANIM 109 122 138 30) grey pixels"; fi
kv_check_eq "black around it" 0 "$(kv_count_not_near /tmp/loading.png 1920x400+0+0 0 0 0 8)"

kv_check "launcher still running" launcher_alive
kv_done
