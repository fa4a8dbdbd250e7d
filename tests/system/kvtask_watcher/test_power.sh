#!/bin/bash
# The power window's buttons with the real launcher: suspend starts the
# suspend script 2 s after the button and closes the windows after 8 s;
# reboot and poweroff run their commands (stubbed in the sandbox) after one
# second; return closes the window.  Focus goes back to the power button.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_watcher/watcher_lib.sh"

start_session
reg_tile 0 T0 "sleep 1"
restart_launcher
kv_wait 20 home_window >/dev/null || kv_done
LUMBRA=$(home_window)

visible_windows() { xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null | wc -l; }
power_shown() { [ "$(visible_windows)" -gt "$HOME_WINDOWS" ]; }
standins_has() { grep -qzF "$1" /tmp/standins.log; }

press Up filter_0
press Up lumbrasetting
press Left powersetting
HOME_WINDOWS=$(visible_windows)

# ---- suspend
key Return                          # opens the power window on "return"
kv_check "power window shown" kv_poll 5 power_shown
press Right poweroff
press Right suspend
: > /tmp/standins.log
T0=$(date +%s%N)
key Return                          # the focus goes back to "powersetting"
kv_wait 5 standins_has $'sysdoze\n' && kv_pass "suspend script started"
T1=$(date +%s%N)
kv_check "suspend script not before 2 s" test $(( (T1 - T0) / 1000000 )) -ge 1900
kv_wait 10 sh -c "[ \$(xdotool search --onlyvisible --name '^kvtask\$' | wc -l) -le $HOME_WINDOWS ]" &&
  kv_pass "power and loading windows closed"
T2=$(date +%s%N)
kv_check "windows closed after about 8 s" test $(( (T2 - T0) / 1000000 )) -ge 7500
kv_check_eq "suspend script started once" 1 "$(grep -c '^sysdoze$' /tmp/standins.log)"

# ---- reboot, then poweroff: their commands after one second
key Return
kv_wait 5 power_shown
press Left reboot
: > /tmp/standins.log
T0=$(date +%s%N)
key Return
kv_wait 5 standins_has $'reboot\n' && kv_pass "reboot run"
T1=$(date +%s%N)
kv_check "reboot not before 1 s" test $(( (T1 - T0) / 1000000 )) -ge 950
key Return
press Right poweroff
key Return
kv_wait 5 standins_has $'poweroff\n' && kv_pass "poweroff run"

# ---- return closes the power window (the loading window stays up after
# poweroff: the appliance would be going down)
key Return
press Right poweroff
press Left return
BEFORE=$(visible_windows)
key Return
kv_wait 5 sh -c "[ \$(xdotool search --onlyvisible --name '^kvtask\$' | wc -l) -eq $((BEFORE - 1)) ]" &&
  kv_pass "return closes the power window"

kv_check "launcher still running" launcher_alive
kv_done
