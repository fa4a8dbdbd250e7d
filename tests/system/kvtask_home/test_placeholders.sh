#!/bin/bash
# Placeholders on a 1280 x 720 screen: a filter that shows 2 tiles fills the
# other 10 slots with placeholders, each drawn within its grid cell (above
# the name line), never over the cells around it or past the grid.  Checked
# on a screenshot over a black background: every pixel outside the allowed
# boxes is black.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_home/home_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

# The first start on this screen rescales every stock picture, one after
# another (minutes on a busy machine): kvwm's first start of the launcher is
# held back until the tiles and the background are in place, so that one
# start does it all.
kv_start_x 1280x720
xdotool mousemove 1279 0
kv_start_bus
OPEN=$KV_ROOT/kvlumbra/bin/open_kvlumbra
cp -p "$OPEN" /tmp/open_kvlumbra.real
printf '#!/bin/sh\necho $$ > /tmp/open_kvlumbra_held\nexec sleep 100000\n' > "$OPEN"
kv_start_kvwm || exit 1
kv_wait 20 test -s /tmp/open_kvlumbra_held || kv_done
mkdir -p /tmp/icons "$KV_SERVER/kvtask"
$KV_IM -size 179x115 xc:'#d03030' /tmp/icons/video.png
$KV_IM -size 179x115 xc:'#30d030' /tmp/icons/social.png
reg_tile 0 V0 /tmp/icons/video.png 1
reg_tile 1 S0 /tmp/icons/social.png 2
reg_tile 2 V1 /tmp/icons/video.png 1
reg_tile 3 S1 /tmp/icons/social.png 2
reg_tile 4 S2 /tmp/icons/social.png 2
# A plain black background: whatever is not black on the screenshot was
# drawn by the launcher.
$KV_IM -size 1920x1080 xc:black "$KV_SERVER/kvtask/osd_background.png"
touch /tmp/kvlumbra_reload_itself  # no start-up app
cp -p /tmp/open_kvlumbra.real "$OPEN"
kill "$(cat /tmp/open_kvlumbra_held)"
kv_wait 300 test -e /tmp/kvlumbra_ready || kv_done
KVTASK_PID=$(kv_launcher_pid)
kv_wait 20 home_window 1280 >/dev/null || kv_done
LUMBRA=$(home_window 1280)

# The "Video" tab (the second): Up from the first tile, Right, Return.
focus_to Up filter_0
focus_to Right filter_1
xdotool key --window "$LUMBRA" Return
# kvwm's page: the two video tiles, then ten placeholders, one name a line.
ten_placeholders() {
  [ "$(dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM \
    com.korvane.kvwm.kvtask_names | grep -c '^empty_[0-9]*$')" = 10 ]
}
kv_wait 10 ten_placeholders && kv_pass "the filter leaves 10 placeholders on the page"

# masked: the shot with the allowed boxes blacked out: each placeholder's
# cell above its name line, each tile's whole cell (picture and name).
masked() {
  local args=() i h
  for i in $(seq 0 11); do
    h=132; [ "$i" -lt 2 ] && h=180
    args+=(-draw "rectangle $(slot_x $i),$(slot_y $i) $(( $(slot_x $i) + 263 )),$(( $(slot_y $i) + h - 1 ))")
  done
  $KV_IM /tmp/filtered.png -fill black "${args[@]}" /tmp/masked.png
}
# drawn: both tiles red in slots 0 and 1, a placeholder in the last slot.
drawn() {
  kv_shot /tmp/filtered.png || return 1
  [ "$(kv_count_near /tmp/filtered.png 60x40+$(( $(slot_x 0) + 60 ))+$(( $(slot_y 0) + 40 )) 208 48 48)" -eq 2400 ] &&
    [ "$(kv_count_near /tmp/filtered.png 60x40+$(( $(slot_x 1) + 60 ))+$(( $(slot_y 1) + 40 )) 208 48 48)" -eq 2400 ] &&
    [ "$(kv_count_not_near /tmp/filtered.png 264x132+$(slot_x 11)+$(slot_y 11) 0 0 0)" -gt 1000 ]
}
if kv_poll_screen 20 drawn; then kv_pass "two video tiles and the placeholders drawn"; else
  kv_fail "two video tiles and the placeholders drawn"; fi
[ -n "${KV_OUT:-}" ] && cp /tmp/filtered.png "$KV_OUT/placeholders_1280.png"
masked
# Below the tabs (y 150) to the bottom of the screen.
OUTSIDE=$(kv_count_not_near /tmp/masked.png 1280x570+0+150 0 0 0)
kv_check_eq "no placeholder outside its grid cell (pixels drawn outside)" 0 "$OUTSIDE"
kv_check_eq "nothing right of the grid" 0 "$(kv_count_not_near /tmp/filtered.png 70x547+1210+173 0 0 0)"

kv_check "launcher alive" kv_alive "$KVTASK_PID"
kv_done
