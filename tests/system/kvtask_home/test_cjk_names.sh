#!/bin/bash
# Chinese (simplified and traditional), Japanese and Korean tile names on a
# screenshot of the home screen: each name picture shows its own glyphs,
# not the empty boxes of characters that no installed font has (a fifth
# tile named with such characters shows what boxes look like).
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

start_session
NAMES=("简体中文" "繁體中文" "日本語だ" "한국어다" $'\U10FFFD\U10FFFD\U10FFFD\U10FFFD')
for i in 0 1 2 3 4; do reg_tile "$i" "${NAMES[$i]}" "sleep 1"; done
start_launcher

# The 270 x 50 name picture under tile slot i.
name_region() { echo "270x50+$(( (($1 % 4) * 396) + 231 ))+$(( ($1 / 4) * 270 + 260 + 198 ))"; }
text_pixels() { kv_count_near /tmp/names.png "$(name_region "$1")" 242 242 242 60; }
# The first exposes: a shot once every name picture shows some text.
all_drawn() {
  local i
  kv_shot /tmp/names.png || return 1
  for i in 0 1 2 3 4; do [ "$(text_pixels "$i")" -gt 0 ] || return 1; done
}
kv_poll_screen 20 all_drawn
[ -n "${KV_OUT:-}" ] && cp /tmp/names.png "$KV_OUT/cjk_names.png"

BOXES=$(text_pixels 4)
for i in 0 1 2 3; do
  kv_check "${NAMES[$i]}: the name is drawn" test "$(text_pixels "$i")" -gt 100
  # Compared shifted into the same region: both are centred in 270 x 50.
  $KV_IM /tmp/names.png -crop "$(name_region "$i")" +repage /tmp/name_$i.png
done
$KV_IM /tmp/names.png -crop "$(name_region 4)" +repage /tmp/name_4.png
differs() { [ "$(compare-im6.q16 -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | sed 's/ .*//')" -gt 150 ]; }
for i in 0 1 2 3; do
  kv_check "${NAMES[$i]}: glyphs, not the boxes of missing characters" differs /tmp/name_$i.png /tmp/name_4.png
done
kv_check "simplified and traditional Chinese differ" differs /tmp/name_0.png /tmp/name_1.png
kv_check "the reference shows boxes at all ($BOXES pixels)" test "$BOXES" -gt 0
kv_check "launcher still running" launcher_alive
kv_done
