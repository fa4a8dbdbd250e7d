#!/bin/bash
# Stand-in for the appliance's volume program: keeps the volume (0-100) in
# app_conf/volume and the muting in /tmp/kvlumbra_mute.
. "$(dirname "$(readlink -f "$0")")/outside_common.sh"
kv_log_call volume.cgi "$@"
kv_parse_args "$@"
VOLUME_FILE=$KV_APP_CONF/volume
MUTE_FLAG=/tmp/kvlumbra_mute
STEP=5
current() { local v; v=$(tail -n 1 "$VOLUME_FILE" 2>/dev/null); [[ "$v" =~ ^[0-9]+$ ]] && echo "$v" || echo 100; }
store() { local v=$1; [ "$v" -lt 0 ] && v=0; [ "$v" -gt 100 ] && v=100; echo "$v" > "$VOLUME_FILE"; }
reply() { jq -cn --argjson v "$(current)" --argjson m "$([ -e $MUTE_FLAG ] && echo true || echo false)" \
  '{success: true, volume: $v, mute: $m}'; }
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
  set_volume_up) store $(( $(current) + STEP )); reply ;;
  set_volume_down) store $(( $(current) - STEP )); reply ;;
  get) reply ;;
  *) kv_usage ;;
esac
