#!/bin/bash
# The watcher's restarts of the launcher and kvwm: the launcher back in
# front after the VirtualBox Manager window (the tile's exit script runs
# with "true" first), the end of the YouTube mode (its browser gone, or no
# window by the 82nd tick of a pending start), and 32 ticks without
# any foreground window.  A restart leaves /tmp/kvlumbra_reload_itself and
# kills every kvtask and kvwm.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_watcher/watcher_lib.sh"

VMFLAG=/usr/local/Stallhouse/virtualbox/vmflag.sh
standins_has() { grep -qzF "$1" /tmp/standins.log; }
all_gone() { ! pidof kvtask >/dev/null && ! pidof kvwm >/dev/null; }

# Checks one restart: both programs gone, the flag left.
check_restart() {
  kv_wait 15 all_gone && kv_pass "$1: launcher and kvwm ended"
  kv_check "$1: reload flag left" test -e /tmp/kvlumbra_reload_itself
}

# The app windows closed: the launcher's black window under the pointer
# becomes the active window again; the restart follows at once, so
# nothing waits for /tmp/topwindow here.
leave_app() {
  local p
  for p in $(pgrep -x fakewin); do kill "$p"; done
}

# kvwm again (it starts a new launcher, which skips the start-up app).
start_kvwm_again() {
  rm -f /tmp/kvlumbra_ready
  kv_start_kvwm || exit 1
  wait_launcher
}

# ---- the VirtualBox Manager window, then the launcher back
start_session
# The tiles' windows fill the screen and so map under the pointer, which
# the launcher put in the middle: each becomes the active window.
reg_tile 0 VirtualBox "fakewin --name 'Oracle VM VirtualBox Manager' --size \${RESOLUTION_W}x\${RESOLUTION_H}" "$VMFLAG"
restart_launcher
echo VirtualBox > "$KV_APPCONF/runapp"
kill -HUP "$KVTASK_PID"
kv_wait 20 topwindow_is "Oracle VM VirtualBox Manager" && kv_pass "VirtualBox Manager in front"
: > /tmp/standins.log
leave_app
check_restart "VM"
kv_check "exit script run with true (VM tiles shown)" standins_has $'vmflag.sh\ntrue\n'
kv_check_eq "vmhost file created" "hidding_task = 0" "$(cat "$KV_APPCONF/vmhost")"

# ---- the YouTube mode ends when its browser window comes and goes
start_kvwm_again
reg_tile 0 YouTube "fakewin --name 'YouTube - Chromium' --size \${RESOLUTION_W}x\${RESOLUTION_H}"
echo yt > "$KV_SERVER/res.conf"
echo before > "$KV_SERVER/res.conf.before"
touch /tmp/kvlumbra_youtube
restart_launcher
# The launcher starts the tile "YouTube" itself in YouTube mode.
kv_wait 25 topwindow_is "YouTube" && kv_pass "browser published as YouTube"
kv_wait 5 test ! -e /tmp/kvlumbra_youtube && kv_pass "YouTube flag deleted"
kv_check_eq "res.conf restored" before "$(cat "$KV_SERVER/res.conf" 2>/dev/null)"
kv_check "res.conf.before moved" test ! -e "$KV_SERVER/res.conf.before"
kv_check "launcher waits while the browser is in front" pidof kvtask
leave_app
check_restart "YouTube"

# ---- YouTube mode whose tile never shows a window: the launcher stays in
# front with the start pending, and on the 82nd such tick (about 40 s) the
# mode ends and both programs restart.
start_kvwm_again
reg_tile 0 YouTube "{ date +%s%N > /tmp/yt_started; }"
echo yt > "$KV_SERVER/res.conf"
echo before > "$KV_SERVER/res.conf.before"
rm -f /tmp/yt_started
touch /tmp/kvlumbra_youtube
restart_launcher
kv_wait 15 test -s /tmp/yt_started
# LAST_ALIVE: a time at which the launcher was still seen running.
alive_stamp() { local t; t=$(date +%s%N); pidof kvtask >/dev/null || return 0; LAST_ALIVE=$t; return 1; }
LAST_ALIVE=$(date +%s%N)
while ! alive_stamp; do
  [ $(( ($(date +%s%N) - LAST_ALIVE) / 1000000000 )) -lt 20 ] || break
  [ $(( ($(date +%s%N) - $(cat /tmp/yt_started)) / 1000000000 )) -lt 90 ] || break
  sleep 0.05
done
check_restart "YouTube start without a window"
kv_check "not before the 82nd tick (launcher alive 35 s after the start)" \
  test $(( (LAST_ALIVE - $(cat /tmp/yt_started)) / 1000000 )) -ge 35000
kv_check "YouTube flag deleted" test ! -e /tmp/kvlumbra_youtube
kv_check_eq "res.conf restored" before "$(cat "$KV_SERVER/res.conf" 2>/dev/null)"

# ---- no foreground at all for 32 ticks: a launcher that cannot find
# itself by name (started under another name), beside a kvwm-named process
# Without a window manager nobody names an active window.
rm -f /tmp/kvlumbra_reload_itself /tmp/kvlumbra_ready /tmp/kvlumbra_youtube
xprop -root -remove _NET_ACTIVE_WINDOW
(exec -a kvwm sleep 300) &
FAKE_KVWM=$!
( cd "$KV_SERVER/kvtask" && ln -sf kvtask kvtask_alt && exec ./kvtask_alt > /tmp/alt.log 2>&1 ) &
ALT=$!
kv_wait 40 test -e /tmp/kvlumbra_ready
T0=$(date +%s)
kv_wait 40 sh -c "! kill -0 $ALT 2>/dev/null" && kv_pass "launcher ended itself"
kv_check "after 16 s and more" test $(( $(date +%s) - T0 )) -ge 14
kv_check_eq "32 ticks without a foreground" 32 "$(grep -c '^Top window is "unknow" (-99)$' /tmp/alt.log)"
kv_check "reason printed" grep -qF 'Over 30s get "unknow" window to reload kvlumbra' /tmp/alt.log
kv_check "kvwm-named process killed" sh -c "! kill -0 $FAKE_KVWM 2>/dev/null"
kv_check "reload flag left" test -e /tmp/kvlumbra_reload_itself
kv_done
