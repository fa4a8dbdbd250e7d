#!/bin/bash
# The launcher's D-Bus service com.korvane.kvtask at /KvTask: its 13 methods
# called over a private session bus, the subscriber registry
# app_conf/register and the list notification a new subscriber gets.  The
# service runs in the test-only kvtask_bus_driver (a KvTask and a main
# loop); kvwm is the installed one when there is one (unless
# KVTASK_TEST_STANDIN_KVWM is set), else the test-only stand-in kv_test_peer.
. "$KV_SRC/tests/system/lib.sh"

DRIVER=$KV_BUILD/tests/unit/kvtask/kvtask_bus_driver
PEER=$KV_BUILD/tests/unit/kvtask/kv_test_peer
for f in "$DRIVER" "$PEER"; do
  [ -x "$f" ] || { echo "missing $f (build kvtask_bus_driver and kv_test_peer)"; exit 1; }
done
REG=$KV_APPCONF/register
mkdir -p "$KV_APPCONF"

kv_start_x 1280x720
kv_start_bus

# Calls a method of the launcher; prints the reply values, one a line.
call() {
  local method=$1; shift
  dbus-send --session --print-reply=literal --reply-timeout=5000 --dest=com.korvane.kvtask \
    /KvTask "com.korvane.kvtask.$method" "$@"
}
# Trims the blanks dbus-send puts around literal values.
trim() { sed -e 's/^ *//' -e 's/ *$//'; }

# ----------------------------------------------------------------- kvwm
add_tile() {  # order name icon envi exec desc ctrl exit sort
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_add \
    "int32:$1" "string:$2" "string:$3" "string:$4" "string:$5" "string:$6" "string:$7" \
    "string:$8" "string:$9" >/dev/null
}
if [ -x "$KV_SERVER/kvwm" ] && [ -z "${KVTASK_TEST_STANDIN_KVWM:-}" ]; then
  kv_log "using the installed kvwm"
  # kvwm starts the launcher through open_kvlumbra: keep the real one out.
  mkdir -p "$KV_ROOT/kvlumbra/bin"
  printf '#!/bin/sh\ntouch /tmp/open_kvlumbra_ran\nexec sleep 100000\n' > "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
  chmod +x "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
  kv_start_kvwm
  kv_wait 20 test -e /tmp/open_kvlumbra_ran
  add_tile 0 KODI /i/kodi.png /e/kodi "touch /tmp/exec_KODI" "Media centre" kodi.bin /x/kodi 1
  add_tile 1 web_News /i/news.png "" "touch /tmp/exec_news" "" chrome "" 2
  add_tile 2 YouTube /i/yt.png /e/yt "touch /tmp/exec_yt" Videos chrome "" 1
else
  kv_log "using the stand-in kvwm"
  printf '%s\n' \
    "$(printf '0\tKODI\t/i/kodi.png\t/e/kodi\ttouch /tmp/exec_KODI\tMedia centre\tkodi.bin\t/x/kodi\t1')" \
    "$(printf '1\tweb_News\t/i/news.png\t\ttouch /tmp/exec_news\t\tchrome\t\t2')" \
    "$(printf '2\tYouTube\t/i/yt.png\t/e/yt\ttouch /tmp/exec_yt\tVideos\tchrome\t\t1')" > /tmp/tiles
  "$PEER" --name com.korvane.kvwm --log /tmp/kvwm_calls.log --tiles /tmp/tiles > /tmp/kvwm_peer.log 2>&1 &
  kv_wait_bus_name com.korvane.kvwm
fi

# Registry lines that nobody can have registered: skipped, never fatal.
printf 'com.bad-name.x:/B:m:1\nx:/y:z:7\n:1.9:/U:m:1\n' > "$REG"

start_driver() {  # <program name> [control name of the last started tile]
  cp "$DRIVER" "/tmp/$1"
  "/tmp/$1" ${2:+"$2"} >> "/tmp/$1.log" 2>&1 &
  DRIVER_PID=$!
  kv_wait 20 kv_bus_has_name com.korvane.kvtask
  kv_wait 10 grep -q 'kvtask_bus_driver ready' "/tmp/$1.log"
}
stop_driver() {
  kill "$DRIVER_PID" 2>/dev/null
  wait "$DRIVER_PID" 2>/dev/null
  kv_poll 10 sh -c '! dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:com.korvane.kvtask | grep -q true'
}

# ----------------------------------------------------------------- the launcher in front
# Named kvtask, the driver is what the foreground lookup finds as the launcher.
start_driver kvtask

out=$(call task_top | tr -s ' \n' '  ' | trim)
kv_check_eq "task_top with the launcher in front" "kvlumbra int32 $DRIVER_PID" "$out"
kv_check_eq "task_num" "int32 3" "$(call task_num | trim)"
kv_check_eq "task_status always 0" "int32 0" "$(call task_status string:KODI | trim)"
kv_check_eq "lumbra_exist" "int32 1" "$(call lumbra_exist | trim)"
kv_check_eq "lumbra_resolution" "1280x720" "$(call lumbra_resolution | trim)"

list=$(call task_list | sed -e 's/^   //')
expected=$(printf 'KODI\nweb_News\nYouTube\n\n\n\n\n\n\n\n\n\n')
kv_check_eq "task_list: 12 lines, empty places empty" "$expected" "$list"
# 12 line ends inside the string, one after its closing quote.
kv_check_eq "task_list reply has 12 line ends" "13" \
  "$(dbus-send --session --print-reply --dest=com.korvane.kvtask /KvTask com.korvane.kvtask.task_list | tail -n +2 | tr -cd '\n' | wc -c)"

kv_check_eq "task_info of a known tile" "Media centre" "$(call task_info string:KODI | trim)"
kv_check_eq "task_info of a tile without description: one line end" \
  "$(printf '   string "\n"')" "$(dbus-send --session --print-reply --dest=com.korvane.kvtask /KvTask com.korvane.kvtask.task_info string:web_News | tail -n +2)"
kv_check_eq "task_info of an unknown tile is empty" '   string ""' \
  "$(dbus-send --session --print-reply --dest=com.korvane.kvtask /KvTask com.korvane.kvtask.task_info string:Nothing | tail -n +2)"

call task_exec string:KODI >/dev/null
kv_wait 10 test -e /tmp/exec_KODI && kv_pass "task_exec runs the tile's exec line"
call task_exec string:Nothing >/dev/null
kv_check "task_exec of an unknown tile starts nothing" test ! -e /tmp/exec_news

kv_check "task_add replies" call task_add string:x
kv_check "task_remove replies" call task_remove string:x
kv_check "lumbra_get_change_window replies" call lumbra_get_change_window int32:5
kv_check "show_loading 0 replies" call show_loading int32:0
kv_check "show_loading with a negative time replies" call show_loading int32:-4

# ----------------------------------------------------------------- subscribers
"$PEER" --name com.example.sub --log /tmp/sub.log > /tmp/sub_peer.log 2>&1 &
kv_wait_bus_name com.example.sub
kv_check "service_register type 1 replies" \
  call service_register string:com.example.sub string:/Sub string:on_list int32:1
kv_wait 10 grep -q on_list /tmp/sub.log
kv_check_eq "a new list subscriber gets the 12 names at once" \
  '/Sub|com.example.sub|on_list|KODI\nweb_News\nYouTube\n\n\n\n\n\n\n\n\n\n' "$(sed -n 1p /tmp/sub.log)"
kv_check_contains "the entry is in the registry" "$(cat "$REG")" "com.example.sub:/Sub:on_list:1"

call service_register string:com.example.sub string:/Sub string:on_list int32:1 >/dev/null
call service_register string:com.example.sub string:/Sub string:on_top int32:0 >/dev/null
kv_check_eq "the same four values add nothing" 1 "$(grep -c '^com.example.sub:/Sub:on_list:1$' "$REG")"
kv_check_contains "a type-0 entry is added" "$(cat "$REG")" "com.example.sub:/Sub:on_top:0"

before=$(cat "$REG")
long=$(printf 'm%.0s' $(seq 1 130))
call service_register string::1.42 string:/U string:m int32:0 >/dev/null
call service_register string:com.example.sub string:/Sub string:m int32:3 >/dev/null
call service_register string:com.example.sub string:/Sub "string:two words" int32:0 >/dev/null
call service_register string:com.example.sub string:Sub string:m int32:1 >/dev/null
call service_register string:com.bad-name.sub string:/Sub string:m int32:1 >/dev/null
call service_register string:com.example.sub string:/Sub "string:$long" int32:1 >/dev/null
kv_check_eq "refused subscriptions leave the registry as it was" "$before" "$(cat "$REG")"
kv_check "the launcher outlives bad subscriptions and registry lines" kv_alive "$DRIVER_PID"
kv_check "no temporary copy is left" test ! -e "$KV_APPCONF/reg_tmp"

# A restarted launcher keeps its subscribers.
stop_driver
start_driver kvtask
call service_register string:com.example.sub string:/Sub string:on_list int32:1 >/dev/null
kv_check_eq "entries survive a restart and stay unique" 1 "$(grep -c '^com.example.sub:/Sub:on_list:1$' "$REG")"
kv_wait 10 sh -c '[ "$(grep -c on_list /tmp/sub.log)" -ge 3 ]'
stop_driver

# ----------------------------------------------------------------- another app in front
cp /bin/sleep /tmp/kodi.bin
/tmp/kodi.bin 100000 &
KODI_PID=$!
start_driver kvtask_other KODI-CTRL
out=$(call task_top | tr -s ' \n' '  ' | trim)
kv_check_eq "task_top replies the last started tile's control name" "KODI-CTRL int32 $KODI_PID" "$out"
stop_driver
start_driver kvtask_other
out=$(call task_top | tr -s ' \n' '  ' | trim)
kv_check_eq "task_top without a control name replies the foreground name" "kodi.bin int32 $KODI_PID" "$out"
stop_driver
kill "$KODI_PID"

kv_done
