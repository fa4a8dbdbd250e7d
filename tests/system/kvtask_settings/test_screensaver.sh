#!/bin/bash
# The screensaver with the launcher idle in front: type "Photo" on a folder
# of two pictures (a third file is a PNG and does not count), the shortest
# idle time of 60 s.  About 10 s before it is due a picture of the folder
# is converted to the screen size; the window appears after 60 s, and on a
# screenshot one of the pictures fills the middle of the screen within 5 s;
# the other one follows.  A picture path with a quote and a blank reaches
# the conversion as one argument.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/kvtask_settings/settings_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

PICS="/tmp/it's-pics"
mkdir -p "$PICS"
/usr/bin/convert-im6.q16 -size 300x200 xc:red "$PICS/a red.jpg"
/usr/bin/convert-im6.q16 -size 200x300 xc:blue "$PICS/B.JPG"
/usr/bin/convert-im6.q16 -size 50x50 xc:green "$PICS/c.png"

start_session
mkdir -p "$KV_APPCONF"
printf 'screen_type = 3\nscreen_time = 60\nscreen_path = %s/\n' "$PICS" > "$KV_APPCONF/screensaver"
for i in 0 1; do reg_tile "$i" "T$i" "sleep 1"; done
start_launcher
xdotool windowactivate "$LUMBRA" 2>/dev/null || true
# The screensaver window: a mapped full-screen launcher window other than
# the home window, found as the settings window is (counting the launcher's
# mapped windows would also count any other of them that shows).
saver_window() { settings_window; }
START=$(date +%s)

# The converted picture's arrival: the bound below runs from the later of
# it and the window (on a busy machine the conversion, started 10 s before
# the window is due, may end after it).
kv_note_appearance /tmp/screensaver.png /tmp/picture_at
kv_wait 90 saver_window && kv_pass "screensaver window shown"
SHOWN_AT=${EPOCHREALTIME/./}
ELAPSED=$(( $(date +%s) - START ))
kv_check "not before the idle time ($ELAPSED s)" test "$ELAPSED" -ge 55

# The middle of the screen: red for "a red.jpg", blue for "B.JPG" (each
# scaled to fit and centred on black).
MIDDLE=200x200+860+440
near() {  # near <r g b> <r g b>: the colours differ by at most 60 on each channel
  local d i a=($1) b=($2)
  for i in 0 1 2; do
    d=$(( a[i] - b[i] )); [ "${d#-}" -le 60 ] || return 1
  done
}
showing() {  # showing <r g b>: the middle of the screen is that colour
  kv_shot /tmp/saver.png && near "$(kv_pixel /tmp/saver.png 960 540)" "$*" &&
    [ "$(kv_count_near /tmp/saver.png $MIDDLE "$@" 60)" -eq 40000 ]
}
# first_picture: the middle of the screen shows one of the pictures (FIRST
# says which; SHOT_AT is when that grab began).  Only the middle is grabbed
# and counted, in one process, so that a busy machine still takes a look
# about every second.
first_picture() {
  local at=${EPOCHREALTIME/./} counts
  counts=$(import-im6.q16 -window root -crop $MIDDLE +repage -depth 8 txt:- 2>/dev/null | kv_rgb |
    awk '{ if ($1 >= 195 && $2 <= 60 && $3 <= 60) r++; else if ($1 <= 60 && $2 <= 60 && $3 >= 195) b++ }
      END { print r + 0, b + 0 }')
  case "$counts" in
    "40000 0") FIRST=red ;;
    "0 40000") FIRST=blue ;;
    *) return 1 ;;
  esac
  SHOT_AT=$at
}
# The 5 s run from the later of the window and the picture's arrival, which
# may come well after the window: the looks go on past them, and the bound
# is checked below on the look that found the picture.
FIRST="" SHOT_AT=0
kv_poll_screen 60 first_picture
kv_shot /tmp/saver.png
[ -n "${KV_OUT:-}" ] && cp /tmp/saver.png "$KV_OUT/screensaver_photo.png"
LIMIT_US=$(( 5000000 * ${KV_TIME_SCALE:-1} ))
READY_AT=$(kv_ready_at "$SHOWN_AT" /tmp/picture_at)
if [ -n "$FIRST" ] && [ $(( SHOT_AT - READY_AT )) -le "$LIMIT_US" ]; then
  kv_pass "a picture of the folder on screen within 5 s ($FIRST after $(( (SHOT_AT - READY_AT) / 1000 )) ms)"
else
  kv_fail "a picture of the folder on screen within 5 s" \
    "${FIRST:+$FIRST after $(( (SHOT_AT - READY_AT) / 1000 )) ms; }middle pixel $(kv_pixel /tmp/saver.png 960 540); screensaver window $(saver_window >/dev/null && echo up || echo gone); front windows seen: $(grep '^Top window is' "$KVTASK_LOG" | sort | uniq -c | tr '\n' '|')"
fi
# The next choice (every 15 s) takes the other picture.
case "$FIRST" in
  red) kv_check "then the other picture" kv_poll_screen 30 showing 0 0 255 ;;
  *) kv_check "then the other picture" kv_poll_screen 30 showing 255 0 0 ;;
esac

kv_wait 30 test -s /tmp/screensaver.png
kv_check_eq "picture fills the screen" "1920x1080" \
  "$(identify-im6.q16 -format '%wx%h' /tmp/screensaver.png 2>/dev/null)"
CONVERTED=$(tr '\n' '|' < /tmp/standins.log)
case "$CONVERTED" in
  *"|$PICS/a red.jpg|-resize|1920x1080|"* | *"|$PICS/B.JPG|-resize|1920x1080|"*)
    kv_pass "a picture of the folder converted as one argument" ;;
  *) kv_fail "a picture of the folder converted as one argument" "$CONVERTED" ;;
esac
kv_check_not_contains "the PNG is not a picture" "$CONVERTED" "c.png|-resize"
# A conversion may be under way (one starts every 15 s): once it ends no
# working file is left.
kv_check "no working file left" kv_poll 30 sh -c '! ls /tmp/screensaver.png.*.png 2>/dev/null | grep -q .'
kv_check "launcher still running" launcher_alive
kv_done
