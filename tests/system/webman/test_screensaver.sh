#!/bin/bash
# screensaver page: get_setting and set over the command line, GET and POST.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

F=$KV_APPCONF/screensaver
WALL=$KV_APPCONF/wallpaper/
NL=$'\n'

# --- launcher not running: set refuses and changes nothing; get still works
for m in $MODES; do
  rm -f "$F"
  out=$(page_req $m screensaver act=set type=1 time=300)
  kv_check_json_eq "$m: set without launcher" \
    '{"success":false,"error_code":5015,"error_msg":"cannot find device"}' "$(reply_of "$out")"
  kv_check "$m: set without launcher writes nothing" test ! -e "$F"
  out=$(page_req $m screensaver act=get_setting)
  kv_check_json_eq "$m: get_setting on a missing file answers the defaults" \
    "{\"type\":0,\"time\":180,\"path\":\"$WALL\",\"success\":true}" "$(reply_of "$out")"
  kv_check_eq "$m: get_setting creates the defaults" \
    "screen_type = 0${NL}screen_time = 180${NL}screen_path = $WALL" "$(cat "$F")"
done
kv_check_eq "reply keys in file order, success last" '["type","time","path","success"]' \
  "$(reply_of "$out" | jq -c keys_unsorted)"

start_launcher

# --- set: type|time|path -> file
set_case() {
  local desc=$1 type=$2 time=$3 path=$4 want=$5 m
  for m in $MODES; do
    rm -f "$F"
    local -a req=(act=set "type=$type" "time=$time")
    [ -n "$path" ] && req+=("path=$path")
    out=$(page_req $m screensaver "${req[@]}")
    kv_check_json_eq "$m: $desc: reply" '{"success":true}' "$(reply_of "$out")"
    kv_check_eq "$m: $desc: file" "$want" "$(cat "$F")"
  done
}
set_case "time 900 is stored as 600" 1 900 "" "screen_type = 1${NL}screen_time = 600${NL}screen_path = /"
set_case "time 600 is kept" 2 600 "" "screen_type = 2${NL}screen_time = 600${NL}screen_path = /"
set_case "folder gets its slash" 3 60 /a/b "screen_type = 3${NL}screen_time = 60${NL}screen_path = /a/b/"
set_case "folder with slash kept" 3 60 /a/b/ "screen_type = 3${NL}screen_time = 60${NL}screen_path = /a/b/"
set_case "type 9 kept" 9 120 "" "screen_type = 9${NL}screen_time = 120${NL}screen_path = /"
set_case "time that is no number kept" 0 soon "" "screen_type = 0${NL}screen_time = soon${NL}screen_path = /"
set_case "folder with a blank written whole" 3 60 "/my pics" \
  "screen_type = 3${NL}screen_time = 60${NL}screen_path = /my pics/"

out=$(page_req cli screensaver act=get_setting)
kv_check_json_eq "get_setting reports the last word of a path with blanks" \
  '{"type":3,"time":60,"path":"pics/","success":true}' "$(reply_of "$out")"

# --- reading rules: hand-edited file
printf 'screen_path = /p/\nscreen_time = 1000\n# note\nscreen_type=   4\nscreen_typeX 7\n' > "$F"
out=$(page_req get screensaver act=get_setting)
kv_check_json_eq "hand-edited file: time over 600 reported as 600, last word counts" \
  '{"path":"/p/","time":600,"type":7,"success":true}' "$(reply_of "$out")"
kv_check "hand-edited file keeps 1000" grep -qx 'screen_time = 1000' "$F"
printf 'screen_type = 1\nscreen_time = 60\nscreen_path = /Fotos/Caf\xe9/\n' > "$F"
out=$(reply_of "$(page_req get screensaver act=get_setting)")
kv_check_json_eq "path of an older file that is not UTF-8 is cleaned" \
  '{"type":1,"time":60,"path":"/Fotos/Caf?/","success":true}' "$out"
kv_check "reply with raw bytes in the file is strict JSON" strict_json "$out"
printf 'screen_type = 123456789012\nscreen_time = 99999999999999999999\n' > "$F"
out=$(page_req cli screensaver act=get_setting)
kv_check_json_eq "long numbers are read whole (clamped)" \
  '{"type":2147483647,"time":600,"success":true}' "$(reply_of "$out")"

# --- refused requests: usage "-1", file untouched, no launcher check needed
printf 'screen_type = 1\nscreen_time = 60\nscreen_path = /\n' > "$F"
before=$(cat "$F")
for m in $MODES; do
  kv_check_eq "$m: set without time" "-1" "$(body_of "$(page_req $m screensaver act=set type=1)")"
  kv_check_eq "$m: set with empty type" "-1" "$(body_of "$(page_req $m screensaver act=set type= time=5)")"
  kv_check_eq "$m: time with a line end refused" "-1" \
    "$(body_of "$(page_req $m screensaver act=set type=1 "time=5${NL}screen_type = 4")")"
  kv_check_eq "$m: path with a carriage return refused" "-1" \
    "$(body_of "$(page_req $m screensaver act=set type=1 time=5 $'path=/a\r/b')")"
  kv_check_eq "$m: unknown act" "-1" "$(body_of "$(page_req $m screensaver act=Set type=1 time=5)")"
done
kv_check_eq "refused requests left the file as it was" "$before" "$(cat "$F")"
out=$(page_req cli screensaver act=set type=1 debug=1)
kv_check_contains "usage line with debug" "$out" \
  "usage: --debug --act [ get_setting | set --type screen_type --time screen_time [--path screen_path]"
out=$(page_req cli screensaver act=get_setting debug=1)
kv_check "stamped debug line" grep -Eq '^\[[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\|[0-9]{2}:[0-9]{2}:[0-9]{2}\]:call get_setting\(\)$' <<<"$out"

# --- a settings folder that cannot be written never answers success
mv "$KV_APPCONF" "$KV_APPCONF.away" && touch "$KV_APPCONF"
for m in $MODES; do
  out=$(page_req $m screensaver act=set type=1 time=60)
  kv_check_json_eq "$m: set into an unwritable folder fails" \
    '{"success":false,"error_code":5405,"error_msg":"App is busy. Please try again later."}' \
    "$(reply_of "$out")"
  out=$(page_req $m screensaver act=get_setting)
  kv_check_eq "$m: get_setting that cannot create the file fails" false "$(reply_of "$out" | jq .success)"
done
rm -f "$KV_APPCONF" && mv "$KV_APPCONF.away" "$KV_APPCONF"

kv_check_eq "the screensaver page never restarts the launcher" 0 "$(restarts)"
kv_check_eq "and sends it no signal" "" "$(grep SIG "$FL_LOG")"
stop_launcher
kv_done
