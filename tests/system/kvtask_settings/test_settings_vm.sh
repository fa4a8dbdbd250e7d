#!/bin/bash
# The VM page, present because app_order lists the VirtualBox app: the
# machine list read at start-up (a name with quotes in it kept whole), the
# first machine selected with its state and suggested action shortly after
# the page is shown, and Apply sending that action for that machine.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/kvtask_settings/settings_lib.sh"

start_session
mkdir -p "$KV_APPCONF"
printf '* T0\n* VirtualBox\n' > "$KV_APPCONF/app_order"
printf 'Win "10"\tsaved\nUbuntu\trunning\n' > /tmp/vbox.state
for i in 0 1; do reg_tile "$i" "T$i" "sleep 1"; done
start_launcher
open_settings
MARK=$(cat /tmp/standins.log 2>/dev/null | wc -l)
for p in resolution overscan audio defaultapp screensaver location vmhost; do spress Down "$p"; done
# Shortly after the page shows, the first machine is selected and its state
# asked for; the keys that follow are handled after that.
kv_wait 10 sh -c "tail -n +$((MARK + 1)) /tmp/standins.log | grep -qx showvminfo"
spress Right chk_vmhost
spress Down combo_vmName
spress Down combo_vmAct
spress Down setting_apply
: > /tmp/standins.log
skey Return
kv_wait 10 grep -qx 'controlvm' /tmp/standins.log
kv_check_contains "suggested action for the first machine applied" \
  "$(tr '\n' '|' < /tmp/standins.log)" 'VBoxManage|controlvm|Win "10"|poweroff|'
vm_state() { awk -F '\t' '$1 == "Win \"10\"" {print $2}' /tmp/vbox.state; }
kv_check "machine powered off by the stand-in" kv_poll 10 eval '[ "$(vm_state)" = "powered off" ]' 
spress Up combo_vmAct
spress Up combo_vmName
spress Up chk_vmhost
spress Left vmhost
spress Down setting_return
spress Up vmhost
kv_check "launcher still running" launcher_alive
kv_done
