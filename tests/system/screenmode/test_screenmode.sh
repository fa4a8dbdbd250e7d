#!/bin/bash
# screenmode page against the display-mode service stand-in (displaymoded on
# 127.0.0.1:8807, state in /tmp/displaymode) and the stand-in launcher.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

DM=/tmp/displaymode
SLOG=/tmp/standins.log
NL=$'\n'
NODEV='{"success":false,"error_code":5015,"error_msg":"cannot find device"}'
NOCONN='{"success":false,"error_code":5015,"error_msg":"connect failed with server"}'
OK='{"success":true}'
LIST='{"force":false,"total":4,"items":[{"enabled":true,"res":"1920x1080"},{"enabled":false,"res":"1280x720"},
  {"enabled":false,"res":"720x576"},{"enabled":false,"res":"720x480"}],"success":true}'

start_service() {
  displaymoded >>/tmp/displaymoded.log 2>&1 &
  DM_PID=$!
  kv_wait 10 test -s "$DM/pid"
}
stop_service() {
  kill "$DM_PID" 2>/dev/null
  wait "$DM_PID" 2>/dev/null
  rm -f "$DM/pid"
}
# The requests the service got, one per line, since the log was emptied.
requests() { awk 'prev == "displaymode" { print } { prev = $0 }' "$SLOG"; }
reset_service() { rm -f "$DM"/reply_* "$DM"/drop_*; : > "$SLOG"; }

start_service

# --- get_list needs the launcher
for m in $MODES; do
  kv_check_json_eq "$m: get_list without launcher" "$NODEV" "$(reply_of "$(page_req $m screenmode act=get_list)")"
done
kv_check_eq "no request without launcher" "" "$(requests)"

start_launcher

# --- get_list
for m in $MODES; do
  reset_service
  out=$(reply_of "$(page_req $m screenmode act=get_list)")
  kv_check_json_eq "$m: get_list" "$LIST" "$out"
  kv_check_eq "$m: list then force request" "7 0${NL}9 0" "$(requests)"
done
kv_check_eq "get_list keys in order" '["force","total","items","success"]' "$(jq -c keys_unsorted <<<"$out")"
kv_check_eq "item keys in order" '["enabled","res"]' "$(jq -c '.items[0]|keys_unsorted' <<<"$out")"

# Table: list reply, force reply -> page reply.
list_case() {
  local desc=$1 list=$2 force=$3 want=$4
  reset_service
  printf '%s' "$list" > "$DM/reply_7"
  if [ -n "$force" ]; then printf '%s' "$force" > "$DM/reply_9"; fi
  kv_check_json_eq "get_list: $desc" "$want" "$(reply_of "$(page_req cli screenmode act=get_list)")"
}
list_case "list refused" "-1" "" "$NODEV"
list_case "empty list" "" "" "$NODEV"
list_case "only empty lines" $'\n\n' "" "$NODEV"
list_case "force refused" $'720p 50 *\n' "-1" "$NOCONN"
list_case "force empty" $'720p 50 *\n' "" '{"force":false,"total":1,"items":[{"enabled":true,"res":"720p"}],"success":true}'
rm -f "$DM/reply_9"
list_case "force on" $'720p 50 *\n' "1" '{"force":true,"total":1,"items":[{"enabled":true,"res":"720p"}],"success":true}'
list_case "mode-line forms" $'one two *\none two\nsolo\nsolo*\n\n*\n' "0" \
  '{"force":false,"total":5,"items":[{"enabled":true,"res":"one"},{"enabled":false,"res":"one"},
    {"enabled":false,"res":"solo"},{"enabled":true,"res":"sol"},{"enabled":true,"res":"*"}],"success":true}'
long=$(for i in $(seq 1 80); do printf 'mode%02d 60.00\n' "$i"; done)
reset_service
printf '%s' "$long" > "$DM/reply_7"
out=$(reply_of "$(page_req cli screenmode act=get_list)")
cut=$(printf '%s' "$long" | head -c 1023)
kv_check_eq "long list cut at 1023 bytes" "$(printf '%s\n' "$cut" | grep -c .)" "$(jq .total <<<"$out")"
kv_check_eq "last cut line is an item as it stands" "$(printf '%s\n' "$cut" | tail -n 1 | sed 's/ [^ ]*$//')" \
  "$(jq -r '.items[-1].res' <<<"$out")"

# --- set_res: request, restart, reply.  set_case DESC REQUEST MODES ARGS...
# runs the page once per mode (cli: the arguments as they are; get/post: the
# name=value pairs that follow "--").
set_case() {
  local desc=$1 want_req=$2 modes=$3; shift 3
  local m before out
  for m in $modes; do
    reset_service
    before=$(restarts)
    if [ "$m" = raw ]; then out=$(page_cli screenmode "$@"); else out=$(page_req $m screenmode "$@"); fi
    kv_check_json_eq "$m: set_res $desc: reply" "$OK" "$(reply_of "$out")"
    kv_check_eq "$m: set_res $desc: request" "$want_req" "$(requests)"
    kv_check_eq "$m: set_res $desc: launcher restarted" "$((before + 1))" "$(restarts)"
  done
}
set_case "plain" "8 1280x720" "$MODES" act=set_res res=1280x720
kv_check_eq "service now on 1280x720" "1280x720" "$(cat $DM/current)"
set_case "forced" "8 720x576 force" raw --act set_res --res 720x576 --force
kv_check_eq "force flag stored by the service" "1" "$(cat $DM/force)"
set_case "form force=true" "8 720x480 force" "get post" act=set_res res=720x480 force=true
set_case "form force other than true" "8 720x480" "get post" act=set_res res=720x480 force=yes
set_case "mode the service refuses still restarts" "8 640x400" "$MODES" act=set_res res=640x400
kv_check_eq "restart removed and re-created the ready flag" "1" "$(test -e /tmp/kvlumbra_ready && echo 1)"
kv_check "restart touched the reload flag" test -e /tmp/kvlumbra_reload_itself

# Modes that cannot travel as they are: usage, nothing sent, no restart.
before=$(restarts)
for res in "1280x720 force" $'1280x720\n9 0' $'a\tb'; do
  for m in $MODES; do
    reset_service
    out=$(page_req $m screenmode act=set_res "res=$res")
    kv_check_eq "$m: set_res refuses [$res]" "-1" "$(body_of "$out")"
    kv_check_eq "$m: set_res [$res] sent nothing" "" "$(requests)"
    out=$(page_req $m screenmode act=check_res "res=$res")
    kv_check_eq "$m: check_res refuses [$res]" "-1" "$(body_of "$out")"
  done
done
kv_check_eq "refused modes did not restart" "$before" "$(restarts)"

# --- the other acts
reset_service
printf '1' > "$DM/force"
kv_check_json_eq "get_setting" '{"success":true,"force":true}' "$(reply_of "$(page_req get screenmode act=get_setting)")"
printf '0' > "$DM/force"
kv_check_json_eq "get_setting force off" '{"success":true,"force":false}' "$(reply_of "$(page_req cli screenmode act=get_setting)")"
printf -- '-1' > "$DM/reply_9"
kv_check_json_eq "get_setting refused" "$NOCONN" "$(reply_of "$(page_req post screenmode act=get_setting)")"
kv_check_json_eq "get_support" '{"success":true,"support":true}' "$(reply_of "$(page_req cli screenmode act=get_support)")"
reset_service
kv_check_json_eq "check_res of a known mode" "$OK" "$(reply_of "$(page_req cli screenmode act=check_res res=720x480)")"
kv_check_json_eq "check_res answers true whatever the service says" "$OK" \
  "$(reply_of "$(page_req get screenmode act=check_res res=nonsense)")"
kv_check_eq "check requests" "10 720x480${NL}10 nonsense" "$(requests)"

# --- usage
for args in "" "--act" "--act get_nothing" "--act set_res" "--act check_res --res"; do
  # shellcheck disable=SC2086
  kv_check_eq "usage for [$args]" "-1" "$(body_of "$(page_cli screenmode $args)")"
done
out=$(page_cli screenmode --debug --act set_res)
kv_check_contains "usage line with debug" "$out" "usage: --debug --act [ get_list | set_res --res resolution_name [ --force ] |"

# --- debug lines: echo of act and res (not force), no build stamp
reset_service
out=$(page_cli screenmode --debug --act check_res --res 720x480 --force)
kv_check_contains "debug echo" "$out" $'debug: 1\nact: check_res\nres: 720x480\n'
kv_check_not_contains "force not echoed" "$out" "force:"
kv_check_contains "debug request lines" "$out" \
  $'call check_res()\nget_data_from_srv()\npszCmd: 10, pszParams: 720x480\npszRet: 0\n'
kv_check_not_contains "no build stamp" "$out" "|"

# --- service gone: five attempts, about 15 s, in two runs side by side
stop_service
t0=$(date +%s)
page_cli screenmode --debug --act get_setting > /tmp/sm_setting.out &
p1=$!
page_cli screenmode --act check_res --res 720x480 > /tmp/sm_check.out &
p2=$!
wait $p1 $p2
t1=$(date +%s)
kv_check_json_eq "get_setting with the service down" "$NOCONN" "$(reply_of "$(cat /tmp/sm_setting.out)")"
kv_check_json_eq "check_res with the service down" '{"success":false}' "$(reply_of "$(cat /tmp/sm_check.out)")"
kv_check_eq "five failed attempts" "5" "$(grep -c '^ERROR connecting$' /tmp/sm_setting.out)"
kv_check "about 15 seconds of pauses" test $((t1 - t0)) -ge 14 -a $((t1 - t0)) -le 30
kv_check "launcher still up" kv_alive "$FL_PID"

stop_launcher
kv_done
