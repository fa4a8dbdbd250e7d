#!/bin/bash
# kvregister against the real kvwm and the magick stand-in: tiles registered
# in the stored order with placeholders, hidden tiles, generated icons, a
# second run that stops at once, a stale order line that ends kvwm and
# kvregister, and a run without kvwm that keeps the order.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/register/reg_lib.sh"

reg_no_launcher
kv_start_x 1920x1080
kv_start_bus

# ---- fixture packages
reg_descriptor beta beta.json Beta '"true"' ',
    "sort": 1, "team": "betad"'
reg_picture "$KV_ROOT/beta/kvlumbra/Beta.png" 640x480 'rgb(200,40,40)'
reg_descriptor alpha alpha.json Alpha 'true'
reg_picture "$KV_ROOT/alpha/kvlumbra/Alpha.png" 313x201 'rgb(40,160,40)'
reg_descriptor gamma gamma.json Gamma 'false'
reg_picture "$KV_ROOT/gamma/kvlumbra/Gamma.png" 313x201 blue
mkdir -p "$KV_ROOT/web-browser/kvlumbra"
printf '{"app":{"name":"Chromium","icon":"/none.png","exec":"chromium-browser","desc":"Web","show":"true","ctrl":"chromium"}}\n' \
  > "$KV_ROOT/web-browser/kvlumbra/chromium.json"
mkdir -p "$KV_LR/kvlumbra"
printf '{"app": {"name": "web_News", "icon": "%s", "exec": "chromium-browser http://news.example/ --window-size=1920,1080", "desc": "Your bookmark web_News", "show": "true", "ctrl": "chrome"}}\n' \
  "$KV_LR/kvlumbra/web_News.png" > "$KV_LR/kvlumbra/web_News.json"
reg_picture "$KV_LR/kvlumbra/web_News.png" 800x600 orange
mkdir -p "$KV_APPCONF"
printf '* Beta\n* Gamma\n' > "$ORDER"
printf 'hidding_chromium 1\nhidding_chrome 0\n' > "$KV_APPCONF/hidding"
reg_placeholder_picture

kv_start_kvwm

# ---- first run
rc=$(reg_run /tmp/kvregister1.log)
kv_check_eq "first run ends normally" 0 "$rc"
kv_check_eq "kvwm holds one page" 12 "$(reg_num)"
names=$(reg_list kvtask_list 2 | tr '\n' ' ')
kv_check_eq "tiles in stored order, then new ones, then placeholders" \
  "Beta Alpha web_News Unpin-3 Unpin-4 Unpin-5 Unpin-6 Unpin-7 Unpin-8 Unpin-9 Unpin-10 Unpin-11 " "$names"
kv_check_eq "orders 0 to 11" "0 1 2 3 4 5 6 7 8 9 10 11 " "$(reg_list kvtask_list 1 | tr '\n' ' ')"
kv_check_eq "team is sent as ctrl, sort as text" "betad 1" \
  "$(reg_list kvtask_list 7 | head -1) $(reg_list kvtask_list 9 | head -1)"
kv_check_eq "hidden tiles in the hidden list" "Gamma Chromium " "$(reg_list kvtask_invisible_list 2 | tr '\n' ' ')"
kv_check_eq "order file: hidden line removed, new lines appended" \
  "$(printf '* Beta\n* Alpha\nhttp://news.example/ web_News')" "$(cat "$ORDER")"
kv_check_contains "hide setting edited only the value" "$(cat "$KV_ROOT/web-browser/kvlumbra/chromium.json")" \
  '"show":"false","ctrl":"chromium"}}'
kv_check_contains "progress lines" "$(cat /tmp/kvregister1.log)" \
  "register_kvlumbra: $KV_ROOT/alpha/kvlumbra/alpha.json = success (name_order:1, register_num:1)"
kv_check_contains "hidden progress line" "$(cat /tmp/kvregister1.log)" \
  "register_invisible_kvlumbra: $KV_ROOT/gamma/kvlumbra/gamma.json = success (invisible_register_num:1)"
kv_check "kvwm still runs" kv_alive "$KV_KVWM_PID"

# ---- tile pictures (86 % of 313x201 on 1920x1080)
for t in "$KV_ROOT/alpha/kvlumbra/Alpha.png" "$KV_ROOT/beta/kvlumbra/Beta.png" "$KV_LR/kvlumbra/web_News.png"; do
  kv_check_eq "kept picture of $(basename "$t") is 313x201" 313x201 "$(reg_size "$t.png")"
  kv_check_eq "tile picture $(basename "$t") scaled" 269x173 "$(reg_size "$t")"
  kv_check_eq "corners of $(basename "$t") transparent, middle opaque" "0 0 0 0 1" "$(reg_corners "$t")"
  kv_check "cache of $(basename "$t") for 1920x1080" test -f "$t.1920x1080"
done
add=$KV_LR/server/image/add.png
kv_check_eq "placeholder picture is scaled, not rounded" \
  "$(reg_corners "$add.png")" "$(reg_corners "$add")"
kv_check "hidden tile's picture untouched" test ! -e "$KV_ROOT/gamma/kvlumbra/Gamma.png.png"
kv_check_eq "no temporary pictures left" "" "$(find "$KV_ROOT" -name '.kvtmp-*')"

# ---- second run: kvwm already holds tiles
before=$(md5sum "$ORDER")
rc=$(reg_run /tmp/kvregister2.log)
kv_check_eq "second run ends normally" 0 "$rc"
kv_check_contains "second run stops at once" "$(cat /tmp/kvregister2.log)" "Don't need re-register, had app number=12"
kv_check_eq "second run changes no file" "$before" "$(md5sum "$ORDER")"

# ---- stale line with a fresh kvwm: dropped, kvwm and kvregister end
kill "$KV_KVWM_PID"
kv_wait 10 sh -c "! kill -0 $KV_KVWM_PID 2>/dev/null"
kv_start_kvwm
printf '* Beta\n* Ghost\n* Alpha\nhttp://news.example/ web_News\n' > "$ORDER"
runs=$(reg_magick_runs)
rc=$(reg_run /tmp/kvregister3.log)
kv_check_eq "kvregister ended itself (SIGKILL)" 137 "$rc"
kv_wait 10 sh -c "! pidof kvwm"
kv_check "kvwm ended" sh -c "! pidof kvwm"
kv_check_eq "stale line dropped, the rest kept in place" \
  "$(printf '* Beta\n* Alpha\nhttp://news.example/ web_News')" "$(cat "$ORDER")"
kv_check_eq "known pictures come from the cache without magick" "$runs" "$(reg_magick_runs)"

# ---- kvwm gone: nothing is pruned, nothing is killed
printf '* Beta\n* Ghost\n* Alpha\n' > "$ORDER"
rc=$(reg_run /tmp/kvregister4.log)
kv_check_eq "run without kvwm ends normally" 0 "$rc"
kv_check_contains "count query failed" "$(cat /tmp/kvregister4.log)" "failed to call com.korvane.kvwm.kvtask_num"
kv_check_eq "nothing pruned without kvwm (a new tile still gets its line)" \
  "$(printf '* Beta\n* Ghost\n* Alpha\nhttp://news.example/ web_News')" "$(cat "$ORDER")"

kv_done
