#!/bin/bash
# The demo's sample packages (tools/sample_apps.sh) register as tiles.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/register/reg_lib.sh"

reg_no_launcher
kv_start_x 1920x1080
kv_start_bus
"$KV_SRC/tools/sample_apps.sh" / > /tmp/sample_apps.log
reg_placeholder_picture
mkdir -p "$KV_APPCONF"
kv_start_kvwm

rc=$(reg_run /tmp/kvregister.log)
kv_check_eq "run ends normally" 0 "$rc"
kv_check_eq "sample tiles in package order, then placeholders" \
  "Chat Movies Music Photos Weather Unpin-5 Unpin-6 Unpin-7 Unpin-8 Unpin-9 Unpin-10 Unpin-11 " \
  "$(reg_list kvtask_list 2 | tr '\n' ' ')"
kv_check_eq "filters" "2 1 1 NONE NONE " "$(reg_list kvtask_list 9 | head -5 | tr '\n' ' ')"
kv_check_eq "tile picture made" "0 0 0 0 1" "$(reg_corners "$KV_ROOT/chatroom/kvlumbra/chatroom.png")"
kv_check_eq "order file" "$(printf '* Chat\n* Movies\n* Music\n* Photos\n* Weather')" "$(cat "$ORDER")"
kv_done
