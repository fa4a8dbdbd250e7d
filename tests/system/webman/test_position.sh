#!/bin/bash
# position page: get_list and set of the tile-order file.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

F=$KV_APPCONF/app_order
NL=$'\n'
OK='{"success":true}'
BUSY='{"success":false,"error_code":5405,"error_msg":"App is busy. Please try again later."}'
NODEV='{"success":false,"error_code":5015,"error_msg":"cannot find device"}'
ORDER='* Boxee
http://news.example/a?b=1 web_News
* My App
http://x.example web_Foo
* Foo
* web_Pinned'

# --- get_list
rm -f "$F"
for m in $MODES; do
  kv_check_json_eq "$m: get_list without app_order" "$BUSY" "$(reply_of "$(page_req $m position act=get_list)")"
done
printf '* Boxee\nhttp://n.example web_News\n' > "$F"
want='{"success":true,"page":99,"limit":12,"total":2,"items":[
  {"no":0,"name":"Boxee","pin":"*","url":""},{"no":1,"name":"News","pin":"","url":"http://n.example"}]}'
for m in $MODES; do
  out=$(reply_of "$(page_req $m position act=get_list)")
  kv_check_json_eq "$m: get_list of two lines" "$want" "$out"
done
kv_check_eq "reply keys in order" '["success","page","limit","total","items"]' "$(jq -c keys_unsorted <<<"$out")"
kv_check_eq "item keys in order" '["no","name","pin","url"]' "$(jq -c '.items[0]|keys_unsorted' <<<"$out")"
: > "$F"
kv_check_json_eq "get_list of an empty file" '{"success":true,"page":99,"limit":12,"total":0,"items":[]}' \
  "$(reply_of "$(page_req cli position act=get_list)")"
printf '* A\n\nnoblank\n* B\n' > "$F"
kv_check_json_eq "empty lines and lines without a blank are no tiles" \
  '{"success":true,"page":99,"limit":12,"total":2,"items":[{"no":0,"name":"A","pin":"*","url":""},{"no":3,"name":"B","pin":"*","url":""}]}' \
  "$(reply_of "$(page_req cli position act=get_list)")"

# --- set without launcher
printf '%s\n' "$ORDER" > "$F"
for m in $MODES; do
  kv_check_json_eq "$m: set without launcher" "$NODEV" "$(reply_of "$(page_req $m position act=set posi=*Boxee)")"
done
kv_check_eq "set without launcher left app_order" "$ORDER" "$(cat "$F")"

start_launcher
n=0
set_case() {
  local desc=$1 posi=$2 want=$3 m
  for m in $MODES; do
    printf '%s\n' "$ORDER" > "$F"
    out=$(page_req $m position act=set "posi=$posi")
    n=$((n + 1))
    kv_check_json_eq "$m: $desc: reply" "$OK" "$(reply_of "$out")"
    kv_check_eq "$m: $desc: app_order" "$want" "$(cat "$F")"
    kv_check_eq "$m: $desc: launcher restarted" "$n" "$(restarts)"
  done
}
set_case "new order" "Foo,*My App,News,*Boxee,*Foo,*web_Pinned" \
  "http://x.example web_Foo${NL}* My App${NL}http://news.example/a?b=1 web_News${NL}* Boxee${NL}* Foo${NL}* web_Pinned"
set_case "only some tiles" "*Foo,News" "* Foo${NL}http://news.example/a?b=1 web_News"
set_case "unknown items add nothing" "Nothing,*Boxee,*Nobody" "* Boxee"
set_case "item listed twice is copied once" "*Boxee,News,*Boxee" "* Boxee${NL}http://news.example/a?b=1 web_News"
set_case "two items naming one line copy it once" "*web_News,News" "http://news.example/a?b=1 web_News"
set_case "case counts" "*boxee,news" ""
kv_check_eq "every restart also killed kvwm" "$n" "$(manager_kills)"

for m in $MODES; do
  kv_check_eq "$m: set without posi" "-1" "$(body_of "$(page_req $m position act=set)")"
done

# --- app_order missing at a set: 5405, nothing written, no restart
rm -f "$F"
before=$(restarts)
for m in $MODES; do
  kv_check_json_eq "$m: set without app_order" "$BUSY" "$(reply_of "$(page_req $m position act=set posi=*Boxee)")"
done
kv_check "no app_order was created" test ! -e "$F"
kv_check_eq "no restart" "$before" "$(restarts)"

# --- wait lines
printf '%s\n' "$ORDER" > "$F"
stop_launcher
start_launcher --ready-delay-ms 1500
out=$(page_req cli position act=set posi=*Boxee debug=1)
kv_check_eq "wait lines" "position not finish (wait=1)${NL}position not finish (wait=2)" "$(grep 'not finish' <<<"$out")"
kv_check_json_eq "reply after the wait" "$OK" "$(reply_of "$out")"
stop_launcher
kv_done
