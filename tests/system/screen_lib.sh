# What a viewer sees: screenshots of the sandbox's X screen and pixel checks
# on regions of them.  Sourced after lib.sh.  Geometries are ImageMagick's
# WxH+X+Y; colours are "r g b" (0-255).

KV_IM=/usr/bin/convert-im6.q16

# kv_shot <file.png>: the whole screen as it is now (quickly compressed).
kv_shot() { import-im6.q16 -window root -quality 10 "$1"; }

# kv_poll_screen <seconds> command...: kv_poll for checks that take
# screenshots, trying about twice a second so that tests running beside
# them keep their share of the machine.
kv_poll_screen() {
  local secs=$(( $1 * ${KV_TIME_SCALE:-1} )); shift
  local end=$(( $(date +%s%N) / 1000000 + secs * 1000 ))
  while :; do
    if "$@" >/dev/null 2>&1; then return 0; fi
    if [ $(( $(date +%s%N) / 1000000 )) -ge "$end" ]; then return 1; fi
    sleep 0.4
  done
}

# kv_note_appearance <file> <note>: in the background, writes into <note>
# the time (microseconds since the epoch) at which <file> first exists.
kv_note_appearance() {
  ( until [ -e "$1" ]; do sleep 0.05; done; echo "${EPOCHREALTIME/./}" > "$2" ) </dev/null >/dev/null 2>&1 &
}

# kv_ready_at <shown-at> <note>: the later of a window's appearance and the
# time kv_note_appearance wrote (the window's time while there is none).
kv_ready_at() {
  local at
  at=$(cat "$2" 2>/dev/null)
  if [ -n "$at" ] && [ "$at" -gt "$1" ]; then echo "$at"; else echo "$1"; fi
}

# kv_rgb: "r g b" lines of an image's pixels (row by row) from stdin's
# ImageMagick pixel listing.
kv_rgb() { sed -n 's/^[0-9]*,[0-9]*: *( *\([0-9]*\)[^0-9]*\([0-9]*\)[^0-9]*\([0-9]*\).*/\1 \2 \3/p'; }

# kv_pixel <file> <x> <y>: "r g b" of one pixel.
kv_pixel() { $KV_IM "$1" -crop "1x1+$2+$3" +repage -alpha off -depth 8 txt:- | kv_rgb | head -1; }

# kv_count_near <file> <geometry> <r> <g> <b> [tolerance]: how many pixels of
# the region are within the tolerance (default 40) of the colour on every
# channel.
kv_count_near() {
  $KV_IM "$1" -crop "$2" +repage -alpha off -depth 8 txt:- | kv_rgb |
    awk -v r="$3" -v g="$4" -v b="$5" -v t="${6:-40}" '
      function d(a, b) { return a > b ? a - b : b - a }
      { if (d($1, r) <= t && d($2, g) <= t && d($3, b) <= t) n++ }
      END { print n + 0 }'
}

# kv_count_not_near: the pixels of the region farther than the tolerance
# from the colour (e.g. everything that is not black).
kv_count_not_near() {
  local total near
  total=$(( $(echo "$2" | sed 's/x.*//') * $(echo "$2" | sed 's/^[0-9]*x\([0-9]*\).*/\1/') ))
  near=$(kv_count_near "$@")
  echo $(( total - near ))
}

# kv_picture_diff <pictureA> <pictureB>: pixels that differ (by more than
# 10 %) between two pictures of one size.
kv_picture_diff() {
  compare-im6.q16 -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | sed 's/ .*//'
}

# kv_region_vs_picture <shot> <geometry> <picture> <r g b of the background>:
# pixels of the region that differ (by more than 10 %) from the picture
# drawn over a plain background of that colour (the picture's own size is
# the region's).
kv_region_vs_picture() {
  local shot=$1 geom=$2 pic=$3
  $KV_IM "$shot" -crop "$geom" +repage /tmp/kv_region_a.png
  $KV_IM "$pic" -background "rgb($4,$5,$6)" -flatten /tmp/kv_region_b.png
  kv_picture_diff /tmp/kv_region_a.png /tmp/kv_region_b.png
}

# kv_window_geometry <window id>: "WxH+X+Y" of a mapped window on the screen.
kv_window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { if (w) printf "%dx%d+%d+%d\n", w, h, x, y }'
}
