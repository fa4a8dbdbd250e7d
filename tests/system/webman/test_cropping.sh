#!/bin/bash
# cropping page: get_cropping, set, and the launcher restart after a set.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

F=$KV_APPCONF/cropping
NL=$'\n'
OK='{"success":true}'
NODEV='{"success":false,"error_code":5015,"error_msg":"cannot find device"}'

for m in $MODES; do
  rm -f "$F"
  kv_check_json_eq "$m: set without launcher" "$NODEV" "$(reply_of "$(page_req $m cropping act=set cropping=3)")"
  kv_check "$m: set without launcher writes nothing" test ! -e "$F"
  kv_check_json_eq "$m: get_cropping on a missing file" '{"success":true,"cropping":"0"}' \
    "$(reply_of "$(page_req $m cropping act=get_cropping)")"
  kv_check_eq "$m: get_cropping created the default" "0" "$(cat "$F")"
done

# get_cropping: file content -> value
get_case() {
  printf "$2" > "$F"
  kv_check_json_eq "get_cropping: $1" "{\"success\":true,\"cropping\":\"$3\"}" \
    "$(reply_of "$(page_req get cropping act=get_cropping)")"
}
get_case "two lines answer the second" '1\n2\n' 2
get_case "empty last line passed over" '3\n\n' 3
get_case "line without line end" '7' 7
get_case "empty file" '' ''
get_case "value of an older file that is not UTF-8" '5\xff\n' '5?'
kv_check "reply with raw bytes in the file is strict JSON" \
  strict_json "$(reply_of "$(page_req cli cropping act=get_cropping)")"
get_case "over-long line cut to 127 characters" "$(printf 'x%.0s' $(seq 1 200))\n" "$(printf 'x%.0s' $(seq 1 127))"

start_launcher
# set: value -> file, with a restart each time
n=0
for m in $MODES; do
  for v in 5 0 49; do
    out=$(page_req $m cropping act=set cropping=$v)
    n=$((n + 1))
    kv_check_json_eq "$m: set $v: reply" "$OK" "$(reply_of "$out")"
    kv_check_eq "$m: set $v: file" "$v" "$(cat "$F")"
    kv_check_eq "$m: set $v: launcher restarted" "$n" "$(restarts)"
  done
done
kv_check_eq "every restart also killed kvwm" "$n" "$(manager_kills)"
kv_check "the restarted launcher saw the reload flag" grep -q '^kvtask [0-9]* started reload=1$' "$FL_LOG"
kv_check "ready flag back" test -e /tmp/kvlumbra_ready

# refused: usage and nothing changed, no restart
printf '4\n' > "$F"
for m in $MODES; do
  kv_check_eq "$m: set without value" "-1" "$(body_of "$(page_req $m cropping act=set)")"
  kv_check_eq "$m: value with a line end refused" "-1" "$(body_of "$(page_req $m cropping act=set "cropping=1${NL}2")")"
  # An overscan percent outside 0-49, or no number, is refused.
  for v in 50 99 -1 abc 5x ' 5' +5 1e1 4294967301 "$(printf '9%.0s' $(seq 1 300))"; do
    kv_check_eq "$m: set ${v:0:12}: refused" "-1" "$(body_of "$(page_req $m cropping act=set "cropping=$v")")"
  done
done
kv_check_eq "refused sets kept the file" "4" "$(cat "$F")"
kv_check_eq "refused sets restarted nothing" "$n" "$(restarts)"
kv_check_json_eq "the page still answers" '{"success":true,"cropping":"4"}' \
  "$(reply_of "$(page_req cli cropping act=get_cropping)")"

# the wait: ready flag back on the third try -> two wait lines, about 2 s
stop_launcher
start_launcher --ready-delay-ms 1500
t0=$(date +%s%N)
out=$(page_req cli cropping act=set cropping=1 debug=1)
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
kv_check_eq "wait lines while the launcher comes back" \
  "position not finish (wait=1)${NL}position not finish (wait=2)" "$(grep 'not finish' <<<"$out")"
# Two pauses of a second each; a page that went on waiting would take its
# 50 tries (no bound on speed: a loaded machine only makes it later).
kv_check "the wait lasted its two pauses, not the 50 tries ($ms ms)" test "$ms" -ge 1900 -a "$ms" -lt 50000
kv_check_json_eq "reply after the wait" "$OK" "$(reply_of "$out")"

# a file that cannot be written: error, no restart
stop_launcher
start_launcher
mv "$KV_APPCONF" "$KV_APPCONF.away" && touch "$KV_APPCONF"
out=$(page_req cli cropping act=set cropping=2)
kv_check_json_eq "set into an unwritable folder fails" \
  '{"success":false,"error_code":5405,"error_msg":"App is busy. Please try again later."}' "$(reply_of "$out")"
kv_check_eq "get_cropping that cannot create the file fails" false \
  "$(reply_of "$(page_req get cropping act=get_cropping)" | jq .success)"
kv_check_eq "a failed write restarts nothing" 0 "$(restarts)"
rm -f "$KV_APPCONF" && mv "$KV_APPCONF.away" "$KV_APPCONF"
stop_launcher
kv_done
