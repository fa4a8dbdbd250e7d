#!/bin/bash
# kvwm's D-Bus service: the interface as introspected, the tile registry
# worked through every registry method, and calls answered while another
# client holds a server grab.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvwm/kvwm_lib.sh"

kvwm_start_all

# ---- the interface
expected='version(out s ret);
windowlist(out s ret);
childlist(out s ret);
execute(in s arg0);
switch(in s arg0);
key_press(in i arg0);
player_is_visible(out i arg0);
player_visible(in i arg0);
check_shutdown(in i arg0, in s arg1);
player_exit_code_set(in i arg0);
player_exit_code_get(out i ret);
boxee_busy();
player_status(out i arg0, out i arg1);
kvtask_invisible_add(in i arg0, in s arg1, in s arg2, in s arg3, in s arg4, in s arg5, in s arg6, in s arg7, in s arg8, out i arg9);
kvtask_add(in i arg0, in s arg1, in s arg2, in s arg3, in s arg4, in s arg5, in s arg6, in s arg7, in s arg8, out i arg9);
kvtask_remove(in i arg0);
kvtask_names(out s arg0);
kvtask_invisible_list(out s arg0, out s arg1, out s arg2, out s arg3, out s arg4, out s arg5, out s arg6, out s arg7, out s arg8);
kvtask_list(out s arg0, out s arg1, out s arg2, out s arg3, out s arg4, out s arg5, out s arg6, out s arg7, out s arg8);
kvtask_invisible_num(out i arg0);
kvtask_num(out i arg0);
kvtask_switch(in s arg0, in i arg1);
kvtask_switch2page(in i arg0);
kvtask_sort_by(in i arg0);
kvtask_first_order(out i arg0);
change_cropping(in s arg0);'
got=$(gdbus introspect --session --dest com.korvane.kvwm --object-path /KvWM --xml | awk '
  function attr(line, a,   m) { if (match(line, a "=\"[^\"]*\"")) { m = substr(line, RSTART, RLENGTH); sub(/^[^"]*"/, "", m); sub(/"$/, "", m); return m } return "" }
  /<interface name="com.korvane.kvwm">/ {on = 1; next}
  /<\/interface>/ {on = 0}
  on && /<method / {name = attr($0, "name"); args = ""; sep = ""}
  on && /<arg / {args = args sep attr($0, "direction") " " attr($0, "type") " " attr($0, "name"); sep = ", "}
  on && /<\/method>/ {print name "(" args ");"}')
kv_check_eq "26 methods with their types and argument names" \
  "$(printf '%s\n' "$expected" | sort)" "$(printf '%s\n' "$got" | sort)"
kv_check_eq "version" "('0.1',)" "$(kvwm_call version)"

# ---- empty registry
empty9="('', '', '', '', '', '', '', '', '')"
kv_check_eq "empty list" "$empty9" "$(kvwm_call kvtask_list)"
kv_check_eq "empty hidden list" "$empty9" "$(kvwm_call kvtask_invisible_list)"
kv_check_eq "empty names" "('',)" "$(kvwm_call kvtask_names)"
kv_check_eq "empty first order" "(-1,)" "$(kvwm_call kvtask_first_order)"
kv_check_eq "empty count" "(0,)" "$(kvwm_call kvtask_num)"
kv_check_eq "empty hidden count" "(0,)" "$(kvwm_call kvtask_invisible_num)"

# ---- registration
kv_check_eq "add order 5" "(1,)" "$(kvwm_add 5 five /i5 /e5 x5 d5 c5 q5 1)"
kv_check_eq "add order 3 without envi" "(1,)" "$(kvwm_add 3 three /i3 '' x3 d3 c3 q3 2)"
kv_check_eq "add a second order 5" "(1,)" "$(kvwm_add 5 five-b /i /e x d c q 1)"
kv_check_eq "duplicate name refused" "(0,)" "$(kvwm_add 9 five /i /e x d c q 1)"
kv_check_eq "names in order" "('three\\nfive\\nfive-b\\n',)" "$(kvwm_call kvtask_names)"
kv_check_eq "nine columns, NONE for an empty envi" \
  "('3\\n5\\n5\\n', 'three\\nfive\\nfive-b\\n', '/i3\\n/i5\\n/i\\n', 'NONE\\n/e5\\n/e\\n', 'x3\\nx5\\nx\\n', 'd3\\nd5\\nd\\n', 'c3\\nc5\\nc\\n', 'q3\\nq5\\nq\\n', '2\\n1\\n1\\n')" \
  "$(kvwm_call kvtask_list)"
kv_check_eq "hidden add of a visible name" "(1,)" "$(kvwm_hidden_add 0 five /i /he play)"
kv_check_eq "hidden duplicate refused" "(0,)" "$(kvwm_hidden_add 1 five)"
kv_check_eq "hidden add without envi" "(1,)" "$(kvwm_hidden_add 2 other)"
kv_check_eq "hidden list" \
  "('0\\n2\\n', 'five\\nother\\n', '/i\\nNONE\\n', '/he\\nNONE\\n', 'play\\nNONE\\n', 'NONE\\nNONE\\n', 'NONE\\nNONE\\n', 'NONE\\nNONE\\n', 'NONE\\nNONE\\n')" \
  "$(kvwm_call kvtask_invisible_list)"
kv_check_eq "hidden count" "(2,)" "$(kvwm_call kvtask_invisible_num)"

long=$(head -c 2048 /dev/zero | tr '\0' x)
kv_check_eq "a name longer than its field is refused" "(0,)" "$(kvwm_add 7 "$long")"
kv_check_eq "refused name left no trace" "(3,)" "$(kvwm_call kvtask_num)"

# ---- filters, paging, removal (24 tiles: orders 0..23, every third one video)
gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.kvtask_remove -- 3 >/dev/null
kvwm_call kvtask_remove -- 5 >/dev/null
kvwm_call kvtask_remove -- 5 >/dev/null
kv_check_eq "removal empties the list" "(0,)" "$(kvwm_call kvtask_num)"
kvwm_call kvtask_sort_by -- 0 >/dev/null
kv_check_eq "filter 0 brings removed tiles back" "(3,)" "$(kvwm_call kvtask_num)"
for o in 3 5; do kvwm_call kvtask_remove -- $o >/dev/null; kvwm_call kvtask_remove -- $o >/dev/null; done
for i in $(seq 0 23); do
  s=""; [ $((i % 3)) = 0 ] && s=1
  kvwm_add "$i" "t$i" /i /e x d c q "$s" >/dev/null
done
kv_check_eq "24 tiles" "(24,)" "$(kvwm_call kvtask_num)"
kvwm_call kvtask_switch -- forward 12 >/dev/null
kv_check_eq "forward 12 shows page 2" "(12,)" "$(kvwm_call kvtask_first_order)"
kvwm_call kvtask_switch -- backward 12 >/dev/null
kv_check_eq "backward 12 shows page 1" "(0,)" "$(kvwm_call kvtask_first_order)"
kvwm_call kvtask_switch -- forward 2147483647 >/dev/null
kv_check_eq "a huge amount rotates by its remainder" "($((2147483647 % 24)),)" "$(kvwm_call kvtask_first_order)"
kv_check "kvwm answers after the huge rotation" kvwm_alive
kvwm_call kvtask_switch2page -- 2 >/dev/null
kv_check_eq "page 2" "(12,)" "$(kvwm_call kvtask_first_order)"
kvwm_call kvtask_switch2page -- 0 >/dev/null
kvwm_call kvtask_switch2page -- 2147483647 >/dev/null
kv_check_eq "page 0 and a page beyond the orders change nothing" "(12,)" "$(kvwm_call kvtask_first_order)"

kvwm_call kvtask_sort_by -- 1 >/dev/null
kv_check_eq "video filter: 8 tiles and 4 placeholders" \
  "('t0\\nt3\\nt6\\nt9\\nt12\\nt15\\nt18\\nt21\\nempty_0\\nempty_1\\nempty_2\\nempty_3\\n',)" \
  "$(kvwm_call kvtask_names)"
orders=$(kvwm_call kvtask_list | sed -n "s/^('\([^']*\)'.*/\1/p")
kv_check_eq "placeholder orders from 73" '0\n3\n6\n9\n12\n15\n18\n21\n73\n74\n75\n76\n' "$orders"
kvwm_call kvtask_switch2page -- 3 >/dev/null
kv_check_eq "page without its tile in the filtered list: unchanged" "(0,)" "$(kvwm_call kvtask_first_order)"
kvwm_call kvtask_switch2page -- 2 >/dev/null
kv_check_eq "page whose tile is in the filtered list" "(12,)" "$(kvwm_call kvtask_first_order)"
kvwm_call kvtask_sort_by -- 2 >/dev/null
kv_check_eq "social filter matching nothing: 12 placeholders" "(12,)" "$(kvwm_call kvtask_num)"
kvwm_call kvtask_sort_by -- 0 >/dev/null
kv_check_eq "filter 0 restores all" "(24,)" "$(kvwm_call kvtask_num)"

kvwm_call change_cropping -- 5 >/dev/null
kv_check_eq "change_cropping is accepted" "('0.1',)" "$(kvwm_call version)"

# Strings kvwm did not get from the bus are made valid UTF-8 before sending.
fakewin --name plain --net-name "$(printf 'bad\377name')" >/dev/null 2>&1 &
kv_wait 10 bash -c "gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.windowlist | grep -q 'bad?name'"
kv_check "kvwm survives a window title that is not UTF-8" kvwm_alive

# ---- How a window record is named (windowlist shows "name:pid").  A window
# without _NET_WM_PID gets no record: it is made first, so once the later
# windows are on record kvwm has handled its creation too.
testwin=$KV_BUILD/tests/unit/wmcore/wmcore_testwin
fakewin --name nopid_win --pid 0 >/dev/null 2>&1 &
fakewin --name wm_title --net-name net_title >/dev/null 2>&1 &
both=$!
"$testwin" --name only_wm_name >/dev/null 2>&1 &
wmonly=$!
"$testwin" --name "" >/dev/null 2>&1 &
untitled=$!
kv_check "_NET_WM_NAME names the window" kv_poll 10 kvwm_windowlist_entry "net_title:$both"
kv_check "not its WM_NAME" bash -c "! gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.windowlist | grep -q wm_title"
kv_check "WM_NAME names a window without _NET_WM_NAME" kv_poll 10 kvwm_windowlist_entry "only_wm_name:$wmonly"
kv_check "an untitled window is named by its command line" kv_poll 10 kvwm_windowlist_entry "$testwin:$untitled"
kv_check "the window is mapped without _NET_WM_PID" kv_poll 10 kvwm_window nopid_win
kv_check "but gets no record" bash -c "! gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.windowlist | grep -q nopid_win"
kv_check "and kvwm says so" kvwm_log_has "[KVWM][ERROR] create window win="

# ---- No call waits for the X server: while another client holds a server
# grab, switch and version answer within 100 ms, and the switches asked
# meanwhile are served once the grab ends.  A call is tried again (up to 5
# times) when a busy machine delays its answer; one that waits for the
# server misses every try.
GRAB_MS=$(( 100 * ${KV_TIME_SCALE:-1} ))
answers_during_grab() {
  local try
  for try in 1 2 3 4 5; do
    dbus-send --session --print-reply --reply-timeout="$GRAB_MS" --dest=com.korvane.kvwm /KvWM \
      "com.korvane.kvwm.$1" ${2:+"$2"} >/dev/null 2>&1 && return 0
    kv_log "$1: no answer within $GRAB_MS ms (try $try)"
  done
  return 1
}
kvwm_settle
kvwm_log_mark
"$KV_BUILD/tests/unit/kvwm/kvwm_xprobe" grab 20000 > /tmp/xgrab.out 2>&1 &
grabber=$!
kv_wait 10 grep -qx grabbed /tmp/xgrab.out
kv_check "switch answers within $GRAB_MS ms during a server grab" answers_during_grab switch string:kvtask
kv_check "so does a second switch" answers_during_grab switch string:kvtask
kv_check "so does version" answers_during_grab version
kv_check "the grab was held all along" bash -c "! grep -q released /tmp/xgrab.out"
kill "$grabber"
wait "$grabber"
kv_check "the switches are served after the grab" kv_poll 10 bash -c \
  "[ \$(tail -n +$((KVWM_LOG_MARK + 1)) /tmp/kvwm.log | grep -c 'Ready to switch window (task id=0)') -ge 2 ]"

kv_check "kvwm still runs" kvwm_alive
kv_done
