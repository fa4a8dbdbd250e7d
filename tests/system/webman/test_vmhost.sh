#!/bin/bash
# vmhost page: get_hidding, set, vmflag.sh runs and the launcher restart.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

F=$KV_APPCONF/vmhost
NL=$'\n'
OK='{"success":true}'
NODEV='{"success":false,"error_code":5015,"error_msg":"cannot find device"}'
vmflag_runs() { grep -A1 -x vmflag.sh /tmp/standins.log 2>/dev/null | grep -v -e '^vmflag.sh$' -e '^--$' | paste -sd, -; }

for m in $MODES; do
  rm -f "$F"
  kv_check_json_eq "$m: set without launcher" "$NODEV" "$(reply_of "$(page_req $m vmhost act=set hidding=task)")"
  kv_check "$m: set without launcher writes nothing" test ! -e "$F"
  kv_check_json_eq "$m: get_hidding on a missing file" '{"success":true,"hidding_items":[{"name":"task","hidding":0}]}' \
    "$(reply_of "$(page_req $m vmhost act=get_hidding)")"
  kv_check_eq "$m: get_hidding created the default" "hidding_task = 0" "$(cat "$F")"
done
kv_check_eq "no script run without launcher" "" "$(vmflag_runs)"

get_case() {
  printf "$2" > "$F"
  kv_check_json_eq "get_hidding: $1" "{\"success\":true,\"hidding_items\":$3}" \
    "$(reply_of "$(page_req cli vmhost act=get_hidding)")"
}
get_case "empty file" '' '[{"name":"task","hidding":0}]'
get_case "hidden task and a line of other text" 'hidding_task = 1\nother text\n' \
  '[{"name":"task","hidding":1},{"name":"task","hidding":1}]'
get_case "other name, then task" 'hidding_ip = 1\nhidding_task = 0\n' \
  '[{"name":"ip","hidding":1},{"name":"task","hidding":0}]'
get_case "other name only" 'hidding_ip = 1\n' '[{"name":"ip","hidding":1},{"name":"task","hidding":0}]'
get_case "line with two words keeps the value" 'hidding_task = 1\nhidding_x =\n' \
  '[{"name":"task","hidding":1},{"name":"x","hidding":1}]'
get_case "name of an older file that is not UTF-8" 'hidding_t\xe9sk = 1\n' \
  '[{"name":"t?sk","hidding":1},{"name":"task","hidding":0}]'
kv_check "reply with raw bytes in the file is strict JSON" \
  strict_json "$(reply_of "$(page_req cli vmhost act=get_hidding)")"
get_case "long first word read whole" 'hidding_averyveryverylongname = 1\n' \
  '[{"name":"averyveryverylongname","hidding":1},{"name":"task","hidding":0}]'

start_launcher
n=0
set_case() {
  local m=$1 value=$2 want=$3 runs=$4
  : > /tmp/standins.log
  out=$(page_req $m vmhost act=set "hidding=$value")
  n=$((n + 1))
  kv_check_eq "$m: set $value: reply is the JSON alone" "$OK" "$(body_of "$out" | jq -c .)"
  kv_check_eq "$m: set $value: file" "$want" "$(cat "$F")"
  kv_check_eq "$m: set $value: vmflag.sh runs" "$runs" "$(vmflag_runs)"
  kv_check_eq "$m: set $value: launcher restarted" "$n" "$(restarts)"
}
for m in $MODES; do
  set_case $m none "hidding_task = 0" true
  set_case $m task "hidding_task = 1" false
  set_case $m task,task "hidding_task = 1${NL}hidding_task = 1" false,false
  set_case $m ip "" ""
  set_case $m ip,task "hidding_task = 1" false
done
kv_check_eq "every restart also killed kvwm" "$n" "$(manager_kills)"

for m in $MODES; do
  kv_check_eq "$m: set without hidding" "-1" "$(body_of "$(page_req $m vmhost act=set)")"
done
kv_check_eq "refused sets restarted nothing" "$n" "$(restarts)"

stop_launcher
start_launcher --ready-delay-ms 1500
out=$(page_req get vmhost act=set hidding=none debug=1)
kv_check_eq "wait lines" "set_hidding not finish (wait=1)${NL}set_hidding not finish (wait=2)" \
  "$(grep 'not finish' <<<"$out")"
kv_check "debug echo of the field" grep -qx 'hidding: none' <<<"$out"

stop_launcher
start_launcher
: > /tmp/standins.log
mv "$KV_APPCONF" "$KV_APPCONF.away" && touch "$KV_APPCONF"
out=$(page_req cli vmhost act=set hidding=task)
kv_check_json_eq "set into an unwritable folder fails" \
  '{"success":false,"error_code":5405,"error_msg":"App is busy. Please try again later."}' "$(reply_of "$out")"
kv_check_eq "a failed write runs no script" "" "$(vmflag_runs)"
kv_check_eq "a failed write restarts nothing" 0 "$(restarts)"
rm -f "$KV_APPCONF" && mv "$KV_APPCONF.away" "$KV_APPCONF"
stop_launcher
kv_done
