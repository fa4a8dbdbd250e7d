# Shared steps of the tests of the "Unpin-" tiles, with which kvregister pads
# the registry, on a 1280 x 720 screen: the session, a registration run with
# no app installed (one page of 12 "Unpin-" tiles) and the check that every
# tile is drawn in its cell at the tile size.  Sourced after lib.sh,
# home_lib.sh and screen_lib.sh.

# The stock 313 x 201 placeholder picture at 86 % of 1280 / 1920.
UNPIN_TILE_W=179
UNPIN_TILE_H=115
# Antialiased edges of the rounded picture may fade into the background.
UNPIN_EDGE=4
UNPIN_OPEN=$KV_ROOT/kvlumbra/bin/open_kvlumbra

# unpin_session [held]: X at 1280 x 720, the bus, a black background
# (whatever is not black on a screenshot was drawn by the launcher) and
# kvwm, which starts the launcher at once; with "held", the launcher waits
# until unpin_release.
unpin_session() {
  kv_start_x 1280x720
  xdotool mousemove 1279 0
  kv_start_bus
  mkdir -p "$KV_APPCONF" "$KV_SERVER/kvtask"
  $KV_IM -size 1920x1080 xc:black "$KV_SERVER/kvtask/osd_background.png"
  touch /tmp/kvlumbra_reload_itself  # no start-up app
  if [ "${1:-}" = held ]; then
    cp -p "$UNPIN_OPEN" /tmp/open_kvlumbra.real
    printf '#!/bin/sh\necho $$ > /tmp/open_kvlumbra_held\nexec sleep 100000\n' > "$UNPIN_OPEN"
  fi
  kv_start_kvwm || exit 1
  [ "${1:-}" != held ] || kv_wait 20 test -s /tmp/open_kvlumbra_held || kv_done
}

# unpin_release: the held launcher starts (its first start on this screen
# rescales every stock picture: minutes on a busy machine).
unpin_release() {
  cp -p /tmp/open_kvlumbra.real "$UNPIN_OPEN"
  kill "$(cat /tmp/open_kvlumbra_held)"
  kv_wait 300 test -e /tmp/kvlumbra_ready || kv_done
  KVTASK_PID=$(kv_launcher_pid)
}

# unpin_register: a registration run; kvwm then holds the 12 tiles.
unpin_register() {
  "$KV_SERVER/kvregister" > /tmp/kvregister.log 2>&1
  kv_check_eq "kvregister pads the registry with one page of Unpin- tiles" \
    "Unpin-0 Unpin-1 Unpin-2 Unpin-3 Unpin-4 Unpin-5 Unpin-6 Unpin-7 Unpin-8 Unpin-9 Unpin-10 Unpin-11" \
    "$(dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_names |
      sed 's/^ *string "//; s/"$//' | grep '^Unpin-' | tr '\n' ' ' | sed 's/ $//')"
}

# unpin_box <shot> <slot>: "<x> <y> <w> <h>" of what is drawn in the slot's
# cell (264 x 180 from the slot's top-left corner), relative to that corner.
unpin_box() {
  $KV_IM "$1" -crop "264x180+$(slot_x "$2")+$(slot_y "$2")" +repage \
    -bordercolor black -border 1 -fuzz 10% -format '%@' info: |
    sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p' |
    awk '{ print $1 - 1, $2 - 1, $3, $4 }'
}

# unpin_fits <shot>: every cell holds a picture in the tile's place at the
# tile's size, and nothing below the filter tabs (y 150) is drawn outside
# the 12 tile places.  Prints what it found.
unpin_fits() {
  local i x y w h bad=0 args=()
  for i in $(seq 0 11); do
    read -r x y w h <<< "$(unpin_box "$1" "$i")"
    echo "slot $i: ${w:-?}x${h:-?}+${x:-?}+${y:-?}"
    if [ -z "$h" ] || [ "$x" -lt 0 ] || [ "$y" -lt 0 ] ||
      [ $((x + w)) -gt $UNPIN_TILE_W ] || [ $((y + h)) -gt $UNPIN_TILE_H ] ||
      [ "$w" -lt $((UNPIN_TILE_W - UNPIN_EDGE)) ] || [ "$h" -lt $((UNPIN_TILE_H - UNPIN_EDGE)) ]; then
      bad=1
    fi
    args+=(-draw "rectangle $(slot_x "$i"),$(slot_y "$i") $(($(slot_x "$i") + UNPIN_TILE_W - 1)),$(($(slot_y "$i") + UNPIN_TILE_H - 1))")
  done
  $KV_IM "$1" -fill black "${args[@]}" /tmp/unpin_masked.png
  local outside
  outside=$(kv_count_not_near /tmp/unpin_masked.png 1280x570+0+150 0 0 0)
  echo "pixels outside the tile places: $outside"
  [ "$bad" = 0 ] && [ "$outside" = 0 ]
}

# unpin_check <what>: moves the focus off the tiles (its frame reaches out
# of the cell) and checks the page on screenshots until it fits or the
# deadline passes.
unpin_check() {
  kv_wait 20 home_window 1280 >/dev/null || kv_done
  LUMBRA=$(home_window 1280)
  focus_to Up filter_0
  fits_now() { kv_shot /tmp/unpin.png && unpin_fits /tmp/unpin.png > /tmp/unpin_found.txt; }
  if kv_poll_screen 20 fits_now; then
    kv_pass "$1: every Unpin- tile is drawn in its cell at ${UNPIN_TILE_W}x${UNPIN_TILE_H}"
  else
    kv_fail "$1: every Unpin- tile is drawn in its cell at ${UNPIN_TILE_W}x${UNPIN_TILE_H}" \
      "$(tr '\n' ';' < /tmp/unpin_found.txt)"
  fi
  [ -n "${KV_OUT:-}" ] && cp /tmp/unpin.png "$KV_OUT/unpin_$(echo "$1" | tr ' ' _).png"
  kv_check "launcher alive" kv_alive "$KVTASK_PID"
}
