#!/bin/bash
# Hostile tile descriptors: a control character (other than the tab) in a
# member that becomes part of an order line, a command or a path refuses the
# descriptor with a message.
# Nothing else changes: the order file gains no line, kvwm is not restarted,
# and a second run finds the same state.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/register/reg_lib.sh"

reg_no_launcher
kv_start_x 1280x720
kv_start_bus

dir=$KV_ROOT/hostile/kvlumbra
mkdir -p "$dir" "$KV_APPCONF"
reg_picture "$dir/Good.png" 313x201 'rgb(30,90,200)'
reg_placeholder_picture

# hostile <file> <member> <JSON text of the value>
hostile() {
  local name='"Bad"' icon="\"$dir/Good.png\"" exec='"fakewin --name Bad"' extra=""
  case $2 in
    name) name=$3 ;;
    icon) icon=$3 ;;
    exec) exec=$3 ;;
    *) extra=", \"$2\": $3" ;;
  esac
  printf '{"app":{"name":%s,"icon":%s,"exec":%s,"desc":"d","show":"true"%s}}\n' \
    "$name" "$icon" "$exec" "$extra" > "$dir/$1"
}
# One refused descriptor per row: file|member|JSON text of the value.
CASES=(
  'a1.json|name|"Line\nBreak"'
  'a2.json|name|"Carriage\rReturn"'
  'a3.json|name|"Escape\u001bName"'
  'a4.json|name|"Zero\u0000Byte"'
  "a5.json|icon|\"$dir/Good.png\\n.png\""
  'a6.json|exec|"fakewin --name X\nkill -9 1"'
  'a7.json|envi|"/tmp/env\n.sh"'
  'a8.json|ctrl|"ctl\u001b"'
  'a9.json|team|"team\n"'
  'b0.json|exit|"/tmp/exit\n.sh"'
)
for row in "${CASES[@]}"; do
  IFS='|' read -r file member value <<< "$row"
  hostile "$file" "$member" "$value"
done
printf '{"app":{"name":"Good","icon":"%s","exec":"fakewin --name Good","desc":"two\\nlines","show":"true"}}\n' \
  "$dir/Good.png" > "$dir/z.json"
printf '* Good\n' > "$KV_APPCONF/app_order"

kv_start_kvwm
rc=$(reg_run /tmp/kvregister.log)
kv_check_eq "run ends normally" 0 "$rc"
for row in "${CASES[@]}"; do
  IFS='|' read -r file member value <<< "$row"
  kv_check_contains "$file ($member) refused with a message" "$(cat /tmp/kvregister.log)" \
    "file($dir/$file): control character"
done
kv_check_eq "only the sound tile and placeholders registered" 12 "$(reg_num)"
kv_check_eq "the sound tile (its description has a line end) first" Good "$(reg_list kvtask_list 2 | head -1)"
kv_check_eq "order file unchanged" "* Good" "$(cat "$KV_APPCONF/app_order")"
kv_check "kvwm not restarted" kv_alive "$KV_KVWM_PID"
kv_check "kvwm still answers" test -n "$(reg_num)"

# A second run: kvwm holds tiles, so nothing is touched; the order file keeps
# its single line.
rc=$(reg_run /tmp/kvregister2.log)
kv_check_eq "second run ends normally" 0 "$rc"
kv_check_contains "second run sees the held tiles" "$(cat /tmp/kvregister2.log)" "Don't need re-register"
kv_check_eq "order file still unchanged" "* Good" "$(cat "$KV_APPCONF/app_order")"
kv_check "kvwm still running" kv_alive "$KV_KVWM_PID"

kv_done
