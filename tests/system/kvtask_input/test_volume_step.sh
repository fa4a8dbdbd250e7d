#!/bin/bash
# The volume bar applies a step when the focus arrives on it, and only
# then: opened at volume 42 it focuses step 9 and sets 45 once; clicks on
# the banner redraw the focused step but send no further volume command.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"

start_session
mkdir -p "$KV_APPCONF"
echo 42 > "$KV_APPCONF/volume"
rm -f /tmp/kvlumbra_mute
for i in 0 1 2 3; do reg_tile "$i" "T$i" "sleep 1"; done
start_launcher

banner() {
  local w
  for w in $(xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Height: 210'; then echo "$w"; return 0; fi
  done
  return 1
}
# sets <volume>: how many "set --volume <volume>" commands volume.cgi got.
sets() { tr '\n' ' ' < /tmp/standins.log | grep -o "volume.cgi --act set --volume $1 " | wc -l; }
sets_are() { [ "$(sets "$2")" = "$1" ]; }
# click: one click on the banner, seen in the log.
click() {
  local before
  before=$(log_lines)
  xdotool click 1   # the pointer rests in the banner's top-right corner
  kv_wait 10 sh -c "tail -n +$((before + 1)) '$KVTASK_LOG' | grep -q 'mouse button return'"
}

: > /tmp/standins.log
# The banner closes three ticks after it was asked for: ask again and
# again (the volume file then names the focused step, so the focus stays).
keep_asking() { while :; do touch /tmp/kvlumbra_vol_show; sleep 0.4; done; }
keep_asking &
ASKER=$!
kv_wait 10 banner >/dev/null || { kill "$ASKER"; kv_done; }
BANNER=$(banner)
kv_wait 10 sets_are 1 45 && kv_pass "step 9 applies 45 when the focus arrives"
kv_wait 5 grep -qx 45 "$KV_APPCONF/volume"
# Each click redraws the focused step; the second click is handled only
# after the redraw of the first.
click && click
kv_check_eq "redraws of the focused step send nothing more" 1 "$(sets 45)"
kill "$ASKER"; wait "$ASKER" 2>/dev/null
kv_check_eq "no other volume set" "volume.cgi --act set --volume 45" \
  "$(tr '\n' ' ' < /tmp/standins.log | grep -o 'volume.cgi --act set --volume [0-9-]*' | sort -u)"

kv_check "launcher still running" launcher_alive
kv_done
