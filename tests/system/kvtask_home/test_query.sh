#!/bin/bash
# kvtask -t: the counts and lists of visible and hidden tiles, and the usage.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_home/home_lib.sh"

touch /tmp/kvlumbra_reload_itself  # the launcher kvwm starts signals no one
start_session
for i in $(seq 0 11); do reg_tile "$i" "Q$i"; done
KVTASK="$KV_SERVER/kvtask/kvtask"

out=$(cd "$KV_SERVER/kvtask" && "$KVTASK" -t number 2>/dev/null); rc=$?
kv_check_eq "-t number exits 0" 0 "$rc"
kv_check_contains "-t number" "$out" "kvtask number is 12"
out=$(cd "$KV_SERVER/kvtask" && "$KVTASK" -t in_number 2>/dev/null)
kv_check_contains "-t in_number" "$out" "kvtask invisible number is 0"
out=$(cd "$KV_SERVER/kvtask" && "$KVTASK" -t list 2>/dev/null)
kv_check_contains "-t list has the first tile" "$out" "kvtask name[0] = Q0"
kv_check_contains "-t list has the last tile" "$out" "kvtask name[11] = Q11"
kv_check_contains "-t list has the separator" "$out" "$(printf '=%.0s' $(seq 74))"
kv_check_eq "-t list prints 12 records" 12 "$(printf '%s\n' "$out" | grep -c '^kvtask_order\[')"
out=$(cd "$KV_SERVER/kvtask" && "$KVTASK" -t in_list 2>/dev/null)
kv_check_eq "-t in_list prints no record" 0 "$(printf '%s\n' "$out" | grep -c '^kvtask_order\[')"

for bad in "-t foo" "-x" "-t"; do
  err=$(cd "$KV_SERVER/kvtask" && "$KVTASK" $bad 2>&1 >/dev/null); rc=$?
  kv_check "usage exit status for '$bad'" test "$rc" -ne 0
  kv_check_contains "usage text for '$bad'" "$err" \
    "Usage: $KVTASK [-t \"number\"|\"list\"|\"in_number\"|\"in_list\" ]"
done
kv_done
