#!/bin/bash
# The System Time screensaver on a 1280 x 720 screen, with the launcher
# idle in front for the shortest idle time (60 s).  Within 2 s of the
# window showing, the clock is on screen drawn at the screen's size (its
# line two thirds down, from a twelfth to eleven twelfths of the width);
# it turns every second; no picture file is written for it and no outside
# conversion of one runs.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"
. "$KV_SRC/tests/system/kvtask_settings/settings_lib.sh"

kv_start_x 1280x720
xdotool mousemove 1279 0
kv_start_bus
kv_start_kvwm || exit 1
home_window() { kv_home_window 1280; }
screensaver_home 2
: > /tmp/standins.log

kv_wait 90 sh -c "[ \$(xdotool search --onlyvisible --name '^kvtask\$' | wc -l) -gt $HOME_WINDOWS ]" &&
  kv_pass "screensaver window shown"
SHOWN_AT=${EPOCHREALTIME/./}

# cyan_in <geometry>: the pixels of the clock's colour in a region of the
# screen (one grab, one process, so that a busy machine still looks often).
cyan_in() {
  import-im6.q16 -window root -crop "$1" +repage -depth 8 txt:- 2>/dev/null | kv_rgb |
    awk '{ if ($1 <= 40 && $2 >= 90 && $3 >= 90) n++ } END { print n + 0 }'
}
# The line, drawn 2 px wide in design pixels at 2/3 of the height: at
# 1280 x 720 it runs from x 107 to 1173 on rows 479-480.
# SHOT_AT: when the grab that found the clock began.
clock_shown() {
  local at=${EPOCHREALTIME/./}
  [ "$(cyan_in 1040x6+120+477)" -gt 1000 ] && SHOT_AT=$at
}
SHOT_AT=0
kv_poll_screen 10 clock_shown
LIMIT_US=$(( 2000000 * ${KV_TIME_SCALE:-1} ))
if [ "$SHOT_AT" -gt 0 ] && [ $(( SHOT_AT - SHOWN_AT )) -le "$LIMIT_US" ]; then
  kv_pass "the clock on screen within 2 s ($(( (SHOT_AT - SHOWN_AT) / 1000 )) ms)"
else
  kv_fail "the clock on screen within 2 s" \
    "$([ "$SHOT_AT" -gt 0 ] && echo "after $(( (SHOT_AT - SHOWN_AT) / 1000 )) ms" || echo "no line seen")"
fi
kv_shot /tmp/clock.png
[ -n "${KV_OUT:-}" ] && cp /tmp/clock.png "$KV_OUT/screensaver_clock.png"
kv_check_eq "the line ends at eleven twelfths of the width" 0 "$(cyan_in 100x6+1180+477)"
kv_check_eq "and starts at a twelfth" 0 "$(cyan_in 100x6+0+477)"
# The time, 65 px high in design pixels, at a sixth of the width with its
# baseline at 384 (half the height and a thirtieth).
kv_check "the time stands above the line" test "$(cyan_in 600x60+200+335)" -gt 300
kv_check "the date below it, at the right" test "$(cyan_in 400x50+880+590)" -gt 100
# Above the AM mark (baseline at a quarter of the height) nothing.
kv_check_eq "nothing in the top part" 0 "$(cyan_in 1280x130+0+0)"

# The clock turns: the time's band changes within a few seconds.
band() { import-im6.q16 -window root -crop 1000x60+200+335 +repage -depth 8 rgb:- 2>/dev/null | md5sum; }
FIRST_BAND=$(band)
kv_check "the clock turns" kv_poll_screen 5 eval '[ "$(band)" != "$FIRST_BAND" ]'

kv_check "no picture file for the clock" test ! -e /tmp/screensaver.png -a ! -e /tmp/tmp_timer.png
kv_check_not_contains "no outside conversion of a screensaver picture" \
  "$(tr '\n' '|' < /tmp/standins.log)" "screensaver"
kv_check "launcher still running" launcher_alive
kv_done
