#!/bin/bash
# Stand-in for the appliance's volume program: keeps the volume (0-100) in
# app_conf/volume and the muting in /tmp/kvlumbra_mute.
self=$(readlink -f "$0"); . "${self%/*}/outside_common.sh"
kv_log_call volume.cgi "$@"
kv_parse_args "$@"
VOLUME_FILE=$KV_APP_CONF/volume
MUTE_FLAG=/tmp/kvlumbra_mute
STEP=5
# current: the volume in CUR, the file's last line (read without a fork)
current() {
  local v="" l
  if [ -r "$VOLUME_FILE" ]; then
    while IFS= read -r l || [ -n "$l" ]; do v=$l; done < "$VOLUME_FILE"
  fi
  [[ "$v" =~ ^[0-9]+$ ]] && CUR=$v || CUR=100
}
store() { local v=$1; [ "$v" -lt 0 ] && v=0; [ "$v" -gt 100 ] && v=100; echo "$v" > "$VOLUME_FILE"; }
# {"success":true,"volume":<n>,"mute":<bool>}, as jq -c prints it
reply() {
  local m=false
  current
  [ -e $MUTE_FLAG ] && m=true
  printf '{"success":true,"volume":%s,"mute":%s}\n' "$((10#$CUR))" "$m"
}
kv_header
case "${opt_act:-}" in
  set)
    [[ "${opt_volume:-}" =~ ^-?[0-9]+$ ]] || kv_usage
    if [ "$opt_volume" = -1 ]; then
      if [ -e "$MUTE_FLAG" ]; then rm -f "$MUTE_FLAG"; else : > "$MUTE_FLAG"; fi
    else
      store "$opt_volume"
    fi
    reply ;;
  set_volume_up) current; store $(( 10#$CUR + STEP )); reply ;;
  set_volume_down) current; store $(( 10#$CUR - STEP )); reply ;;
  get) reply ;;
  *) kv_usage ;;
esac
