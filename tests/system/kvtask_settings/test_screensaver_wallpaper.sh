#!/bin/bash
# The Wallpaper screensaver with the launcher idle in front for the
# shortest idle time (60 s): on a screenshot, within 5 s of the window
# showing, the screen holds one of the launcher's wallpapers scaled to it.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"
. "$KV_SRC/tests/system/kvtask_settings/settings_lib.sh"

start_session
screensaver_home 1

# The stock wallpapers as a viewer should see them: scaled to the screen.
# Regions across the screen (middle and two corners) are compared; each
# wallpaper's regions are cut out once here.
REGIONS="300x300+810+390 200x200+100+100 200x200+1600+780"
n=0
for f in "$KV_SERVER"/image_wallpaper/*.jpg; do
  $KV_IM "$f" -resize 1920x1080 -background black -gravity center -extent 1920x1080 "/tmp/wall_$n.png"
  k=0
  for r in $REGIONS; do
    $KV_IM "/tmp/wall_$n.png" -crop "$r" +repage "/tmp/wall_${n}_$k.png"
    k=$((k + 1))
  done
  n=$((n + 1))
done
kv_check "stock wallpapers to compare with" test "$n" -ge 1

# The converted picture's arrival: the bound below runs from the later of
# it and the window (on a busy machine the conversion, started 10 s before
# the window is due, may end after it).
kv_note_appearance /tmp/screensaver.png /tmp/picture_at
kv_wait 90 sh -c "[ \$(xdotool search --onlyvisible --name '^kvtask\$' | wc -l) -gt $HOME_WINDOWS ]" &&
  kv_pass "screensaver window shown"

# A look that finds the middle of the screen still black (the window shown
# before its picture is drawn) grabs that one pixel only; otherwise it grabs
# the three regions alone and compares them with each wallpaper's, so that a
# busy machine still takes a look about every second.  SHOT_AT is when the
# grabs that matched began.
middle_black() {
  [ "$(import-im6.q16 -window root -crop 1x1+960+540 +repage -depth 8 txt:- 2>/dev/null |
    kv_rgb | head -1)" = "0 0 0" ]
}
is_wallpaper() {
  middle_black && return 1
  local at=${EPOCHREALTIME/./} r k=0 w ok
  for r in $REGIONS; do
    import-im6.q16 -window root -crop "$r" +repage "/tmp/look_$k.png" 2>/dev/null || return 1
    k=$((k + 1))
  done
  for w in /tmp/wall_*_0.png; do
    w=${w%_0.png} ok=1
    for k in 0 1 2; do
      [ "$(kv_picture_diff "/tmp/look_$k.png" "${w}_$k.png")" -le 100 ] 2>/dev/null || { ok=0; break; }
    done
    [ "$ok" = 1 ] && { SHOT_AT=$at; return 0; }
  done
  return 1
}
SHOWN_AT=${EPOCHREALTIME/./} SHOT_AT=""
kv_poll_screen 60 is_wallpaper   # past a picture that arrives after the window; the bound is checked below
kv_shot /tmp/saver.png
LIMIT_US=$(( 5000000 * ${KV_TIME_SCALE:-1} ))
READY_AT=$(kv_ready_at "$SHOWN_AT" /tmp/picture_at)
if [ -n "$SHOT_AT" ] && [ $(( SHOT_AT - READY_AT )) -le "$LIMIT_US" ]; then
  kv_pass "a wallpaper fills the screen within 5 s ($(( (SHOT_AT - READY_AT) / 1000 )) ms)"
else
  kv_fail "a wallpaper fills the screen within 5 s" "${SHOT_AT:+after $(( (SHOT_AT - READY_AT) / 1000 )) ms; }middle pixel $(kv_pixel /tmp/saver.png 960 540)"
fi
[ -n "${KV_OUT:-}" ] && cp /tmp/saver.png "$KV_OUT/screensaver_wallpaper.png"
kv_check_eq "not black" 0 "$(kv_count_near /tmp/saver.png 300x300+810+390 0 0 0 4)"

kv_check "launcher still running" launcher_alive
kv_done
