#!/bin/bash
# The home screen with no tile registered: the focus starts on the first
# filter tab, and the remote's arrows move it, visibly, between the tabs
# and the two buttons; Return on the power button opens the power menu.
# Checked on screenshots: the focused item is drawn in the focus colour.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

start_session
start_launcher

ACCENT="56 214 255"
# Regions on the 1920 x 1080 screen: the three tabs (300 x 80 from x 115,
# 350 apart, y 130), the power and settings buttons (60 x 60, centred on
# y 65, 151 and 58 from the right edge).
TAB0=300x80+115+130 TAB1=300x80+465+130
POWER=60x60+1709+35 SETTING=60x60+1802+35
# lit <region>: enough of the region is in the focus colour.
lit() { [ "$(kv_count_near /tmp/home.png "$1" $ACCENT 40)" -gt 60 ]; }
# only_lit <region>: the region is lit and no other item is.
only_lit() {
  kv_shot /tmp/home.png || return 1
  local r
  for r in $TAB0 $TAB1 $POWER $SETTING; do
    if [ "$r" = "$1" ]; then lit "$r" || return 1; else ! lit "$r" || return 1; fi
  done
}
see() {  # see <region> <desc>
  if kv_poll_screen 5 only_lit "$1"; then kv_pass "$2"; else kv_fail "$2" "region $1 not the only one lit"; fi
}

see "$TAB0" "at start the first tab shows the focus"
[ -n "${KV_OUT:-}" ] && cp /tmp/home.png "$KV_OUT/empty_home.png"
press Up lumbrasetting
see "$SETTING" "Up: the settings button shows the focus"
press Left powersetting
see "$POWER" "Left: the power button shows the focus"
press Down filter_0
see "$TAB0" "Down: back on the first tab"
press Right filter_1
see "$TAB1" "Right: the second tab"
press Up lumbrasetting
press Left powersetting

windows() { xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null | wc -l; }
BEFORE=$(windows)
key Return
kv_wait 5 sh -c "[ \$(xdotool search --onlyvisible --name '^kvtask\$' | wc -l) -gt $BEFORE ]" &&
  kv_pass "Return on the power button opens the power menu"

kv_check "launcher still running" launcher_alive
kv_done
