#!/bin/bash
# The interface description the installed launcher writes at its start:
# kvtask.glade in its folder, for the screen it runs on, with one row per
# tile that kvwm holds and the product version read through zpak.
. "$KV_SRC/tests/system/lib.sh"

GLADE=$KV_SERVER/kvtask/kvtask.glade
kv_start_x 1280x720
kv_start_bus
echo 4.2.1 > /tmp/zpak_version
rm -f "$GLADE"
# kvwm starts the launcher as soon as it is up: hold that start back until
# the tiles are registered, so that one launcher start (which rescales every
# stock picture for this screen, one after another) writes the file.
OPEN=$KV_ROOT/kvlumbra/bin/open_kvlumbra
cp -p "$OPEN" /tmp/open_kvlumbra.real
printf '#!/bin/sh\necho $$ > /tmp/open_kvlumbra_held\nexec sleep 100000\n' > "$OPEN"
kv_start_kvwm
kv_wait 20 test -s /tmp/open_kvlumbra_held || kv_done
for i in 0 1; do
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_add \
    "int32:$i" "string:app_$i" "string:/tmp/app_$i.png" string: string:true string: string: \
    string: string:0 >/dev/null
done
# The held start ends: kvwm starts the launcher again, now the real one.
cp -p /tmp/open_kvlumbra.real "$OPEN"
kill "$(cat /tmp/open_kvlumbra_held)"
kv_wait 300 test -e /tmp/kvlumbra_ready

kv_check "kvtask.glade written in the launcher's folder" test -s "$GLADE"
doc=$(cat "$GLADE")
kv_check_eq "starts with the XML declaration" '<?xml version="1.0" encoding="UTF-8"?>' "$(sed -n 1p "$GLADE")"
kv_check_contains "the version line of zpak is shown" "$doc" \
  '&lt;span font_desc="Arial 16.000000px" foreground="#EEEEEE"&gt;4.2.1&lt;/span&gt;'
kv_check_contains "zpak was asked about the product" "$(tr '\n' ' ' < /tmp/standins.log)" \
  "zpak --info-installed kvlumbra"
kv_check_contains "sizes are scaled to the 1280x720 screen" "$doc" \
  '<property name="width_request">233.333</property>'
kv_check_eq "one row per tile" 2 "$(grep -c 'id="app_[01]_alignment"' "$GLADE")"
kv_check_contains "tile pictures as kvwm holds them" "$doc" '<property name="pixbuf">/tmp/app_1.png</property>'
kv_check_eq "fixed pictures are absolute" 0 "$(grep -c '<property name="pixbuf">[^/]' "$GLADE")"
kv_check "the launcher runs on it" kv_alive "$(pidof kvtask | cut -d' ' -f1)"
kv_done
