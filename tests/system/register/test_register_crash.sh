#!/bin/bash
# kvregister killed at its renames (pictures and order file): the order
# file is always the old or the new one, whole; the temporary file a kill
# leaves is removed by the next run.  A bookmark whose name holds what magick
# reads as a file-name template gets its pictures under its own name.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/register/reg_lib.sh"

reg_no_launcher
kv_start_x 1280x720
kv_start_bus

reg_descriptor alpha alpha.json Alpha '"true"'
reg_picture "$KV_ROOT/alpha/kvlumbra/Alpha.png" 640x480 'rgb(40,160,40)'
reg_descriptor beta beta.json Beta '"true"'
reg_picture "$KV_ROOT/beta/kvlumbra/Beta.png" 313x201 'rgb(200,40,40)'
B=$KV_LR/kvlumbra
mkdir -p "$B" "$KV_APPCONF"
for n in 'web_p%d' 'web_[1]'; do
  printf '{"app": {"name": "%s", "icon": "%s", "exec": "chromium-browser http://p.example/ --window-size=1920,1080", "desc": "Your bookmark", "show": "true", "ctrl": "chrome"}}\n' \
    "$n" "$B/$n.png" > "$B/$n.json"
  reg_picture /tmp/shot.png 626x402 orange
  mv /tmp/shot.png "$B/$n.png"
done
printf '* Beta\n' > "$ORDER"
reg_placeholder_picture
kv_start_kvwm

temps() { find "$KV_ROOT" -name '.kvtmp-*' | sort; }
well_formed() { [ -s "$ORDER" ] && ! grep -qv '^[^ ][^ ]* ..*$' "$ORDER"; }

for n in 1 2 3 4; do
  strace -f -qq -o /dev/null -e trace=rename -e inject=rename:signal=KILL:when=$n \
    "$KV_SERVER/kvregister" > /tmp/kvregister-kill$n.log 2>&1
  kv_check "killed at rename $n: order file whole" well_formed
  kv_check_contains "killed at rename $n: stored order kept" "$(head -n 1 "$ORDER")" "Beta"
  kv_wait 20 kv_bus_has_name com.korvane.kvwm
done

rc=$(reg_run /tmp/kvregister-after.log)
kv_check_eq "next run ends normally" 0 "$rc"
kv_check_eq "next run removed every temporary file" "" "$(temps)"
for n in 'web_p%d' 'web_[1]'; do
  kv_check_eq "$n: kept picture cut to 313x201" 313x201 "$(identify-im6.q16 -format '%wx%h' - < "$B/$n.png.png" 2>/dev/null)"
  kv_check "$n: tile picture made" test -s "$B/$n.png"
  kv_check_eq "$n: one order line" 1 "$(grep -cF " $n" "$ORDER")"
done
kv_check_eq "no picture under a template's expansion" "" "$(cd "$B" && ls -A | grep -v '^web_p%d\|^web_\[1\]')"
kv_check_eq "order file lines" "* Beta"$'\n'"* Alpha" "$(grep '^\*' "$ORDER")"
kv_done
