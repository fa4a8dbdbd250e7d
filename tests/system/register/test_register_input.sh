#!/bin/bash
# Descriptors that packages really ship, and some they should not, over two
# boots (kvwm started, kvregister run, kvwm stopped, and again):
# - names of 2045, 2046 and 2047 bytes: the order line "* <name>" fits only
#   for the first; the others are refused with a message, and kvwm survives
#   both boots with the stored order intact;
# - an empty name is refused;
# - line ends in desc and sort become blanks, so every column of kvwm's list
#   has one line per tile; the same for a registration over the bus;
# - tabs in exec, envi, ctrl and exit are kept;
# - a FIFO, a link to /dev/zero and a 20 MB file are skipped with a message,
#   the run ends and stays small.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/register/reg_lib.sh"

reg_no_launcher
kv_start_x 1280x720
kv_start_bus
mkdir -p "$KV_APPCONF"
reg_placeholder_picture
pic=$KV_ROOT/pictures/Tile.png
reg_picture "$pic" 313x201 'rgb(30,90,200)'

# tile <package> <JSON object of the app>
tile() {
  mkdir -p "$KV_ROOT/$1/kvlumbra"
  printf '{"app":%s}\n' "$2" > "$KV_ROOT/$1/kvlumbra/$1.json"
}
plain() { printf '{"name":"%s","icon":"%s","exec":"fakewin --name x","desc":"d","show":"true"}' "$1" "$pic"; }

# Name lengths: package|name length|registered (1) or refused (0).
LENGTHS=('a_long|2045|1' 'b_long|2046|0' 'c_long|2047|0')
for row in "${LENGTHS[@]}"; do
  IFS='|' read -r pkg len ok <<< "$row"
  tile "$pkg" "$(plain "$(printf '%s%*s' "${pkg:0:1}" $((len - 1)) '' | tr ' ' x)")"
done
long_name=a$(printf '%*s' 2044 '' | tr ' ' x)
tile d_multi "{\"name\":\"Multi\",\"icon\":\"$pic\",\"exec\":\"fakewin --name Multi\",\"desc\":\"first line\\nsecond\\r\\nthird\",\"sort\":\"1\\n\",\"show\":\"true\"}"
tile e_empty "$(plain '')"
tile f_tab "{\"name\":\"Tabbed\",\"icon\":\"$pic\",\"envi\":\"/tmp/env\\t.sh\",\"exec\":\"fakewin\\t--name Tabbed\",\"ctrl\":\"ctl\\tx\",\"exit\":\"/tmp/exit\\t.sh\",\"desc\":\"d\",\"show\":\"true\"}"
special=$KV_ROOT/g_special/kvlumbra
mkdir -p "$special"
mkfifo "$special/fifo.json"
ln -s /dev/zero "$special/zero.json"
{ printf '{"app":%s}\n' "$(plain Big)"; head -c 20000000 /dev/zero | tr '\0' ' '; } > "$special/big.json"

TAB=$'\t'
want_order="* $long_name
* Multi
* Tabbed"

# run_boot <n>: starts kvwm and runs kvregister (bounded in time), records
# its exit status and peak memory (KB).
run_boot() {
  kv_start_kvwm
  local rc=0
  timeout 120 /usr/bin/time -f '%M' -o "/tmp/rss$1" "$KV_SERVER/kvregister" > "/tmp/kvregister$1.log" 2>&1 || rc=$?
  echo "$rc" > "/tmp/rc$1"
}

# columns_match: every column of the visible list has one line per tile.
columns_match() {
  local n col lines
  n=$(reg_num)
  for col in 1 2 3 4 5 6 7 8 9; do
    lines=$(reg_list kvtask_list "$col" | wc -l)
    [ "$lines" = "$n" ] || { echo "column $col: $lines lines for $n tiles"; return 1; }
  done
}

for boot in 1 2; do
  run_boot $boot
  log=$(cat /tmp/kvregister$boot.log)
  kv_check_eq "boot $boot: the run ends normally" 0 "$(cat /tmp/rc$boot)"
  kv_check "boot $boot: kvwm alive" kv_alive "$KV_KVWM_PID"
  kv_check_eq "boot $boot: three tiles and nine placeholders" 12 "$(reg_num)"
  kv_check_eq "boot $boot: order file holds the lines that fit" "$want_order" "$(cat "$ORDER")"
  names=$(reg_list kvtask_list 2)
  for row in "${LENGTHS[@]}"; do
    IFS='|' read -r pkg len ok <<< "$row"
    if [ "$ok" = 1 ]; then
      kv_check_eq "boot $boot: $len-byte name registered first" "$long_name" "$(printf '%s\n' "$names" | head -1)"
    else
      kv_check_contains "boot $boot: $len-byte name refused with a message" "$log" \
        "file($KV_ROOT/$pkg/kvlumbra/$pkg.json): name too long"
      kv_check_eq "boot $boot: $len-byte name not registered" 0 "$(printf '%s\n' "$names" | grep -c "^${pkg:0:1}xxx")"
    fi
  done
  kv_check_contains "boot $boot: empty name refused" "$log" "file($KV_ROOT/e_empty/kvlumbra/e_empty.json): empty name"
  kv_check_contains "boot $boot: FIFO skipped" "$log" "file($special/fifo.json): not a regular file"
  kv_check_contains "boot $boot: link to /dev/zero skipped" "$log" "file($special/zero.json): not a regular file"
  kv_check_contains "boot $boot: 20 MB descriptor skipped" "$log" "file($special/big.json): larger than 1 MiB"
  # The same program when kvwm already holds tiles ends before reading any
  # descriptor: a run that read the 20 MB file would need that much more.
  /usr/bin/time -f '%M' -o /tmp/rss_idle "$KV_SERVER/kvregister" > /tmp/kvregister_idle.log 2>&1
  kv_check_contains "boot $boot: a second run reads nothing" "$(cat /tmp/kvregister_idle.log)" "Don't need re-register"
  rss=$(tail -n 1 /tmp/rss$boot) idle=$(tail -n 1 /tmp/rss_idle)
  kv_check "boot $boot: memory bounded (${rss} KB, ${idle} KB without descriptors)" test "$rss" -lt $((idle + 12288))
  kv_check "boot $boot: every list column has one line per tile" columns_match
  kv_check_eq "boot $boot: desc line ends became blanks" "first line second third" "$(reg_list kvtask_list 6 | sed -n 2p)"
  kv_check_eq "boot $boot: sort line end became a blank" "1 " "$(reg_list kvtask_list 9 | sed -n 2p)"
  kv_check_eq "boot $boot: tab kept in exec" "fakewin${TAB}--name Tabbed" "$(reg_list kvtask_list 5 | sed -n 3p)"
  kv_check_eq "boot $boot: tab kept in envi, ctrl, exit" "/tmp/env${TAB}.sh ctl${TAB}x /tmp/exit${TAB}.sh" \
    "$(reg_list kvtask_list 4 | sed -n 3p) $(reg_list kvtask_list 7 | sed -n 3p) $(reg_list kvtask_list 8 | sed -n 3p)"
  if [ $boot = 1 ]; then
    kill "$KV_KVWM_PID"
    kv_wait 10 sh -c "! kill -0 $KV_KVWM_PID 2>/dev/null"
  fi
done

# Over the bus: line ends in desc and sort become blanks and the tile is
# kept; an empty name and a line end in exec are refused.
add() {
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_add \
    int32:"$1" string:"$2" string:/i.png string: string:"$3" string:"$4" string: string: string:"$5" |
    awk '/int32/ { print $2 }'
}
kv_check_eq "bus: desc and sort with line ends accepted" 1 "$(add 20 Bus run $'two\nlines\r\n' $'2\n')"
kv_check_eq "bus: empty name refused" 0 "$(add 21 '' run d '')"
kv_check_eq "bus: line end in exec refused" 0 "$(add 22 Exec $'run\nreboot' d '')"
kv_check_eq "bus: one more tile" 13 "$(reg_num)"
kv_check "bus: every list column has one line per tile" columns_match
kv_check_eq "bus: desc on one line" "two lines " "$(reg_list kvtask_list 6 | sed -n 13p)"
kv_check "kvwm still running" kv_alive "$KV_KVWM_PID"

kv_done
