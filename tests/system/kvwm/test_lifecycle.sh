#!/bin/bash
# kvwm's process: the supporting window on record, the launcher started at
# start-up, SIGTERM (orderly end, recorded processes killed), SIGUSR1
# (immediate end), losing the session bus, and no session bus at all.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvwm/kvwm_lib.sh"

kvwm_start_all
kv_check "the supporting window is recorded under kvwm's path" \
  kvwm_windowlist_has "/usr/local/Stallhouse/kvlumbra/server/kvwm:$KV_KVWM_PID\\n"
launcher=$(kvwm_child_named kvtask)
kv_check "the launcher is a recorded child" test -n "$launcher"
kv_check_eq "open_kvlumbra started once" 1 "$(wc -l < /tmp/launcher_starts)"

# ---- SIGTERM: exit 0, the launcher and every window's process killed.
# (A window is recorded from its CreateNotify; one whose _NET_WM_PID comes
# later than kvwm's look gets no record, so try a few windows.)
for try in 1 2 3; do
  fakewin --name bystander >/dev/null 2>&1 &
  bystander=$!
  kv_poll 5 kvwm_windowlist_has "bystander:$bystander" && break
  kill -KILL "$bystander"; kill -KILL "$bystander" 2>/dev/null; wait "$bystander" 2>/dev/null
done
kv_check "a bystander window is on record" kvwm_windowlist_has "bystander:$bystander"
kill -TERM "$KV_KVWM_PID"
kvwm_wait_exit 15
kv_check_eq "SIGTERM ends kvwm with status 0" 0 "$KVWM_STATUS"
kv_check "resources freed" kvwm_log_has "[MAIN] finish free resource"
kv_check "the launcher was killed" kv_poll 5 bash -c "! kill -0 $launcher 2>/dev/null"
kv_check "a window's process was killed" kv_poll 5 bash -c "! kill -0 $bystander 2>/dev/null"
kill -KILL "$bystander" 2>/dev/null; wait "$bystander" 2>/dev/null

# ---- SIGUSR1: "Bye kvwm ~", status 0, children keep running.
: > /tmp/launcher_starts
kv_start_kvwm
kv_wait 20 kvwm_window kvtask
launcher=$(kvwm_child_named kvtask)
kill -USR1 "$KV_KVWM_PID"
kvwm_wait_exit 10
kv_check_eq "SIGUSR1 ends kvwm with status 0" 0 "$KVWM_STATUS"
kv_check "SIGUSR1 prints Bye kvwm ~" grep -qx "Bye kvwm ~" /tmp/kvwm.log
kv_check "no orderly clean-up on SIGUSR1" bash -c "! grep -q 'start free resource' /tmp/kvwm.log"
kv_check "the launcher outlives kvwm" kv_alive "$launcher"
kill -KILL "$launcher"

# ---- The session bus goes away: kvwm stays and still restarts the launcher.
: > /tmp/launcher_starts
kv_start_kvwm
kv_wait 20 kvwm_window kvtask
kill "$KV_BUS_PID"
sleep 1
kv_check "kvwm survives the loss of its bus" kvwm_alive
kill -KILL "$(head -1 /tmp/launcher_starts)"
kv_wait 10 bash -c '[ "$(wc -l < /tmp/launcher_starts)" -ge 2 ]'
kv_check "the launcher came back without a bus" kv_poll 10 kvwm_window kvtask
kill -TERM "$KV_KVWM_PID"
kvwm_wait_exit 15

# ---- No session bus at all: a window manager that starts the launcher.
: > /tmp/launcher_starts
DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/no-bus-here "$KV_SERVER/kvwm" > /tmp/kvwm.log 2>&1 &
KV_KVWM_PID=$!
kv_check "failed to init dbus(-1) is reported" kv_poll 10 kvwm_log_has "failed to init dbus(-1)"
kv_check "the launcher is started without a bus" kv_poll 10 kvwm_window kvtask
kv_check "kvwm runs without a bus" kvwm_alive
kill -TERM "$KV_KVWM_PID"
kvwm_wait_exit 15
kv_check_eq "and ends with status 0" 0 "$KVWM_STATUS"

kv_done
