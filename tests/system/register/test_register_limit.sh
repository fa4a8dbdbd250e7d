#!/bin/bash
# More than 72 visible tiles on a 1280x720 screen: the tiles behind the
# first 72 are refused for the limit but keep their order lines, and kvwm is
# not restarted; tile pictures are cached under the screen size.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/register/reg_lib.sh"

reg_no_launcher
kv_start_x 1280x720
kv_start_bus

# 75 tiles of one package sharing one picture: only the first tile pays for
# the conversions, the others copy the cache.
dir=$KV_ROOT/many/kvlumbra
mkdir -p "$KV_APPCONF"
reg_picture "$dir/Tile.png" 626x402 'rgb(30,90,200)'
: > "$ORDER.new"
for i in $(seq -w 0 74); do
  mkdir -p "$dir"
  printf '{"app":{"name":"t%s","icon":"%s","exec":"fakewin --name t%s","desc":"d","show":"true"}}\n' \
    "$i" "$dir/Tile.png" "$i" > "$dir/t$i.json"
  echo "* t$i" >> "$ORDER.new"
done
# stored order: reversed, so the last three in scan order come first
tac "$ORDER.new" > "$ORDER"
rm "$ORDER.new"
before=$(cat "$ORDER")
reg_placeholder_picture

kv_start_kvwm
rc=$(reg_run /tmp/kvregister.log)
kv_check_eq "run ends normally" 0 "$rc"
kv_check_eq "72 tiles held" 72 "$(reg_num)"
kv_check_eq "three refused for the limit" 3 "$(grep -c 'Fail (over max app number 72)' /tmp/kvregister.log)"
kv_check_contains "the first tiles in scan order were refused" "$(grep 'over max' /tmp/kvregister.log | head -1)" "$dir/t00.json"
kv_check_eq "first tile is the first line" t74 "$(reg_list kvtask_list 2 | head -1)"
kv_check_eq "order file unchanged" "$before" "$(cat "$ORDER")"
kv_check "kvwm not restarted" kv_alive "$KV_KVWM_PID"
kv_check_not_contains "no placeholders past 72" "$(reg_list kvtask_list 2)" "Unpin-"

kv_check_eq "kept picture cut" 313x201 "$(reg_size "$dir/Tile.png.png")"
kv_check_eq "tile picture at 86 % of 1280x720" 179x115 "$(reg_size "$dir/Tile.png")"
kv_check "cache under the screen size" test -f "$dir/Tile.png.1280x720"
kv_check_eq "one conversion series for the shared picture" 3 "$(reg_magick_runs)"

kv_done
