#!/bin/bash
# The speaker of the volume banner on a screenshot: at volume 42 the region
# of the speaker holds the plain speaker picture alone, at volume 0 the
# volume-off picture, and while muted the mute picture; never one drawn over
# another.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

PICS=$KV_SERVER/kvtask
start_session
mkdir -p "$KV_APPCONF"
echo 42 > "$KV_APPCONF/volume"
rm -f /tmp/kvlumbra_mute
for i in 0 1 2 3; do reg_tile "$i" "T$i" "sleep 1"; done
start_launcher

# The banner closes three ticks after it was asked for: ask again and
# again while it is looked at.
keep_asking() { while :; do touch /tmp/kvlumbra_vol_show; sleep 0.4; done; }
banner() {
  local w
  for w in $(xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Height: 210'; then echo "$w"; return 0; fi
  done
  return 1
}
# speaker_is <picture>: the 64 x 64 speaker region at (404, 86) of the
# banner equals the picture drawn on the banner's background.
speaker_is() {
  local g x y bg
  g=$(kv_window_geometry "$(banner)") || return 1
  x=$(echo "$g" | cut -d+ -f2) y=$(echo "$g" | cut -d+ -f3)
  kv_shot /tmp/volume.png || return 1
  bg=$(kv_pixel /tmp/volume.png $((x + 380)) $((y + 90)))
  SPEAKER_DIFF=$(kv_region_vs_picture /tmp/volume.png "64x64+$((x + 404))+$((y + 86))" "$PICS/$1" $bg)
  [ "$SPEAKER_DIFF" -le 40 ]
}
# look_at <picture> <desc>: the banner shows the picture within 5 s.
look_at() {
  keep_asking &
  local asker=$!
  kv_wait 5 banner >/dev/null
  if kv_poll_screen 5 speaker_is "$1"; then kv_pass "$2"; else kv_fail "$2" "$SPEAKER_DIFF pixels differ from $1"; fi
  [ -n "${KV_OUT:-}" ] && cp /tmp/volume.png "$KV_OUT/volume_${1%.png}.png"
  kill "$asker"; wait "$asker" 2>/dev/null
  kv_wait 5 sh -c '! xdotool search --onlyvisible --name "^kvtask\$" | while read -r w; do xwininfo -id "$w"; done | grep -q "Height: 210"'
  sleep 0.5   # volume commands started by the banner end
}

look_at Volume.png "volume 42: the plain speaker alone"

echo 0 > "$KV_APPCONF/volume"
look_at Volume_Off.png "volume 0: the volume-off picture"

echo 60 > "$KV_APPCONF/volume"
touch /tmp/kvlumbra_mute
look_at Mute.png "muted at 60: the mute picture alone"
rm -f /tmp/kvlumbra_mute

kv_check "launcher still running" launcher_alive
kv_done
