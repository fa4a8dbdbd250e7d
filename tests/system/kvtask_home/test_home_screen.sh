#!/bin/bash
# The home screen with 24 tiles on a 1920 x 1080 screen, checked on a
# screenshot: tiles at their grid positions, both page arrows, two page
# dots (the first selected), the power and settings buttons, and the focus
# frame around the first tile.  With KV_OUT set, the screenshot is kept
# there as home_screen.png.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_home/home_lib.sh"
IM=/usr/bin/convert-im6.q16

touch /tmp/kvlumbra_reload_itself  # the first launcher kvwm starts signals no one
start_session 1920x1080
mkdir -p /tmp/icons
$IM -size 269x173 xc:'#d03030' /tmp/icons/tile.png
reg_tile 0 "App 0" /tmp/icons/tile.png
reg_tile 1 web_News /tmp/icons/tile.png   # shows its name without "web_"
for i in $(seq 2 23); do reg_tile "$i" "App $i" /tmp/icons/tile.png; done
touch /tmp/kvlumbra_reload_itself
restart_launcher
kv_wait 20 home_window >/dev/null || kv_done

# pixel <x> <y>: "r g b" of the screenshot (0-255).
pixel() {
  local hex
  hex=$($IM /tmp/home_screen.png -crop "1x1+$1+$2" -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -1)
  [ -n "$hex" ] && printf '%d %d %d\n' "0x${hex:0:2}" "0x${hex:2:2}" "0x${hex:4:2}"
}
# near <x> <y> <r> <g> <b>: the pixel is within 40 of that colour per channel.
near() {
  local p
  p=$(pixel "$1" "$2")
  echo "$p" | awk -v r="$3" -v g="$4" -v b="$5" '{ exit !(($1-r)^2 < 1600 && ($2-g)^2 < 1600 && ($3-b)^2 < 1600) }'
}
check_colour() {  # check_colour <desc> <x> <y> <r> <g> <b>
  if near "$2" "$3" "$4" "$5" "$6"; then kv_pass "$1"; else kv_fail "$1" "pixel ($2,$3) is $(pixel "$2" "$3")"; fi
}
check_not_colour() {
  if near "$2" "$3" "$4" "$5" "$6"; then kv_fail "$1" "pixel ($2,$3) is $(pixel "$2" "$3")"; else kv_pass "$1"; fi
}

RED="208 48 48" WHITE="242 242 242" ACCENT="56 214 255" GREY="138 151 168"
# The window maps before everything is drawn: screenshots are taken until
# the last tile, the focus frame and both buttons are there, then checked.
shot() { import-im6.q16 -window root /tmp/home_screen.png 2>/dev/null; }
drawn() {
  shot && near $((3 * 396 + 231 + 134)) $((2 * 270 + 260 + 86)) $RED &&
    near $((231 - 34 + 8)) 346 $ACCENT && near 1739 55 $WHITE && near 1850 53 $WHITE &&
    near 100 593 $WHITE && near 1820 593 $WHITE && near $(( 1920 - 134 - 2 * 24 - 11 + 12 )) 170 $WHITE
}
kv_poll 20 drawn || shot
[ -n "${KV_OUT:-}" ] && cp /tmp/home_screen.png "$KV_OUT/home_screen.png"
# Twelve tiles: columns 396 apart from x 231, rows 270 apart from y 260.
for slot in $(seq 0 11); do
  x=$(( (slot % 4) * 396 + 231 + 134 )) y=$(( (slot / 4) * 270 + 260 + 86 ))
  check_colour "tile in slot $slot" "$x" "$y" $RED
done
check_not_colour "nothing between the tile columns" $((231 + 269 + 60)) 346 $RED
check_not_colour "nothing below the grid" 600 1060 $RED
# Focus frame: 34 units left of and above the first tile, 7 units wide.
check_colour "focus frame left of the first tile" $((231 - 34 + 8)) 346 $ACCENT
check_colour "focus frame above the first tile" 365 $((260 - 34 + 8)) $ACCENT
check_not_colour "no focus frame at the second tile" $((627 - 34 + 8)) 346 $ACCENT
# Page arrows (y 553, 126 high): chevrons in white.
check_colour "backward arrow" 100 593 $WHITE
check_colour "forward arrow" 1820 593 $WHITE
# Page dots for two pages at the right edge, page 1's left of page 2's and
# selected.
DW=24
check_colour "dot of page 2 rightmost" $(( 1920 - 134 - DW + 12 )) 170 $GREY
check_colour "dot of page 1 selected" $(( 1920 - 134 - 2 * DW - 11 + 12 )) 170 $WHITE
check_not_colour "no third dot" $(( 1920 - 134 - 3 * DW - 22 + 12 )) 170 $GREY
check_not_colour "no third dot (selected form)" $(( 1920 - 134 - 3 * DW - 22 + 12 )) 170 $WHITE
# Power (x 1709) and settings (x 1802) buttons, 60 x 60 around y 65.
check_colour "power button" 1739 55 $WHITE
check_colour "settings button" 1850 53 $WHITE

kv_check "launcher alive" kv_alive "$KVTASK_PID"
kv_done
