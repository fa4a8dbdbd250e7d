#!/bin/bash
# The settings panel shows the values in force: each page runs its program's
# "get" act when its menu item gets the focus and selects the current
# items.  Checked through Apply, which sends what the page shows: the
# language page selects "zh-TW" for a reply of "ZH-tw" and the layout
# "nec_vndr/jp"; the screensaver page selects the type and the minutes of
# the screensaver page's reply.  The files are changed behind the panel's
# back after the pages were read, so only the values read can bring them
# back.  Without a VirtualBox tile the VM item is skipped.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/kvtask_settings/settings_lib.sh"

start_session
mkdir -p "$KV_APPCONF"
printf 'display_lang = ZH-tw\ninput_lang = nec_vndr/jp\n' > "$KV_APPCONF/language"
printf 'screen_type = 2\nscreen_time = 420\nscreen_path = /tmp/\n' > "$KV_APPCONF/screensaver"
for i in 0 1 2 3; do reg_tile "$i" "T$i" "sleep 1"; done
watch_reader screensaver.cgi
watch_reader language.cgi
start_launcher
open_settings

spress Down resolution
spress Down overscan
spress Down audio
spress Down defaultapp
reader_mark
spress Down screensaver
page_read get_setting
printf 'screen_type = 0\nscreen_time = 60\nscreen_path = /tmp/\n' > "$KV_APPCONF/screensaver"
spress Right combo_ssaver
spress Down combo_wait
spress Down setting_apply
skey Return
kv_wait 10 grep -q 'screen_type = 2' "$KV_APPCONF/screensaver"
kv_check_contains "screensaver type and minutes as read" "$(cat "$KV_APPCONF/screensaver")" \
  $'screen_type = 2\nscreen_time = 420'

spress Left screensaver
reader_mark
spress Down location
page_read get_lang
printf 'display_lang = de-DE\ninput_lang = us\n' > "$KV_APPCONF/language"
spress Right combo_lang
spress Down combo_input
spress Down setting_apply
skey Return
kv_wait 10 grep -q 'display_lang = zh-TW' "$KV_APPCONF/language"
kv_check_eq "language and layout codes as read" $'display_lang = zh-TW\ninput_lang = nec_vndr/jp' \
  "$(cat "$KV_APPCONF/language")"

# No "* VirtualBox" line in app_order: Down on location leads to Exit.
spress Left location
spress Down setting_return
spress Up location
kv_check "launcher still running" launcher_alive
kv_done
