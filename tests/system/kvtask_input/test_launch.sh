#!/bin/bash
# Return on a tile starts its app: the envi file is sourced (its path is one
# shell word even with a blank and a quote in it), the window size for the
# overscan is filled in, the same tile is refused for 2 s while another
# starts at once, and XBMC, KODI, Boxee and Surveillance go to kvwm.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"

start_session
mkdir -p "$KV_APPCONF" "/tmp/apps/it's a dir"
echo 5 > "$KV_APPCONF/cropping"
ENVI="/tmp/apps/it's a dir/envi.sh"
echo 'export GREETING=sourced' > "$ENVI"

# (Each command's own output is redirected inside a group: the start line
# sends the command's output to /dev/null.)
reg_tile 0 Marker '{ echo "$GREETING ${RESOLUTION_W}x${RESOLUTION_H}" >> /tmp/marker_app; }' "$ENVI"
reg_tile 1 Second '{ echo second >> /tmp/marker_second; }'
reg_tile 2 YouTube '{ echo "${RESOLUTION_W}x${RESOLUTION_H}" >> /tmp/marker_youtube; }'
reg_tile 3 HOnly "{ echo '[\${RESOLUTION_H}]' >> /tmp/marker_honly; }"
reg_tile 4 XBMC '{ echo xbmc >> /tmp/marker_XBMC; }'
reg_tile 5 KODI '{ echo kodi >> /tmp/marker_KODI; }'
reg_tile 6 Boxee '{ echo boxee >> /tmp/marker_Boxee; }'
reg_tile 7 Surveillance '{ echo cam >> /tmp/marker_Surveillance; }'
for i in 8 9 10 11; do reg_tile "$i" "P$i" ""; done
start_launcher


# Return twice on the focused first tile: one start, sourced and sized for
# 5 % overscan on 1920 x 1080.
starts_of() { grep -c "^App=$1, on click start=" "$KVTASK_LOG"; }
T_SENT=$(date +%s%N)
xdotool key --window "$LUMBRA" --delay 100 Return Return
kv_wait 10 test -s /tmp/marker_app
# At once another tile: it starts although the guard holds the first.  Once
# the focus has moved, both Returns have been handled (keys are taken in
# order).  The guard runs 2 s from the first start: only a launcher that
# took that long to handle the second press may start the tile again.
press Right Second
HANDLED_MS=$(( ($(date +%s%N) - T_SENT) / 1000000 ))
MARKER_STARTS=$(starts_of Marker)
if [ "$MARKER_STARTS" = 1 ]; then
  kv_pass "the same tile twice within 2 s starts once"
elif [ "$MARKER_STARTS" = 2 ] && [ "$HANDLED_MS" -ge 2000 ]; then
  kv_pass "the same tile twice: the second press handled after the guard's 2 s ($HANDLED_MS ms)"
else
  kv_fail "the same tile twice within 2 s starts once" "$MARKER_STARTS starts, both presses handled within $HANDLED_MS ms"
fi
key Return
kv_wait 10 test -s /tmp/marker_second
kv_check_eq "envi sourced and size filled" "sourced 1727x971" "$(head -1 /tmp/marker_app)"
kv_check_contains "start line printed" "$(cat "$KVTASK_LOG")" "exec cmd=source '/tmp/apps/it'\\''s a dir/envi.sh';"
kv_check_contains "started app recorded" "$(cat "$KVTASK_LOG")" "App=Marker, on click start="

# After the guard's 2 s the same tile starts again.  The guard's timers may
# run late on a busy machine: Return goes again until it starts the tile,
# each press handled (a Left and Right round trip after it came back to
# the tile) before the next is sent.
started_twice() { [ "$(starts_of Second)" -ge 2 ]; }
kv_check "the same tile after 2 s starts again" again_until Second started_twice
kv_check "its app runs" kv_poll 10 sh -c '[ "$(grep -c . /tmp/marker_second)" = 2 ]'
kv_check_eq "and starts once" 2 "$(starts_of Second)"

# YouTube ignores the overscan; a height-only command runs unchanged.
press Right YouTube
key Return
kv_wait 10 test -s /tmp/marker_youtube
kv_check_eq "YouTube gets the full screen" "1920x1080" "$(head -1 /tmp/marker_youtube)"
press Right HOnly
key Return
kv_wait 10 test -s /tmp/marker_honly
kv_check_eq "height placeholder alone is left as it is" '[${RESOLUTION_H}]' "$(head -1 /tmp/marker_honly)"

# The four media tiles go to kvwm's execute, never to the launcher's shell.
press Down Surveillance
for t in Surveillance Boxee KODI XBMC; do
  [ "$t" != Surveillance ] && press Left "$t"
  key Return
  kv_wait 10 grep -q "name: $t" /tmp/kvwm.log
  kv_check "$t started by kvwm" kv_poll 10 test -s "/tmp/marker_$t"
  kv_check_not_contains "$t not started by the launcher's shell" \
    "$(grep '^exec cmd=' "$KVTASK_LOG")" "marker_$t"
  sleep 2.1
done

kv_check "launcher still running" launcher_alive
kv_done
