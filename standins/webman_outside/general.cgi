#!/bin/bash
# Stand-in for the appliance's general settings program: the hiding switches
# of the home screen in app_conf/hidding ("hidding_<word> <0|1>") and the
# start-up app in app_conf/startup.
. "$(dirname "$(readlink -f "$0")")/outside_common.sh"
kv_log_call general.cgi "$@"
kv_parse_args "$@"
HIDDING_FILE=$KV_APP_CONF/hidding
STARTUP_FILE=$KV_APP_CONF/startup
ORDER_FILE=$KV_APP_CONF/app_order
WORDS=(nqm chrome chromium netflix youtube ip timer host power app)
hidden() { grep "^hidding_$1 " "$HIDDING_FILE" 2>/dev/null | tail -n 1 | awk '{print $NF}'; }
# Apps that can start with the launcher: home, then every tile of the order
# file ("* <name>" or "<address> web_<text>", shown as "Web <text>").
startup_names() {
  echo "Korvane Lumbra"
  [ -r "$ORDER_FILE" ] || return 0
  awk '{ n = $2; if (n ~ /^web_/) n = "Web " substr(n, 5); if (n != "") print n }' "$ORDER_FILE"
}
kv_header
case "${opt_act:-}" in
  get_general_info)
    items=$(for w in "${WORDS[@]}"; do h=$(hidden "$w"); printf '%s %s\n' "$w" "${h:-0}"; done |
      jq -Rn '[inputs | split(" ") | {name: .[0], hidding: .[1]}]')
    apps=$(startup_names | jq -Rn '[inputs | {name: .}]')
    cur=$(head -n 1 "$STARTUP_FILE" 2>/dev/null)
    jq -cn --argjson h "$items" --argjson a "$apps" --arg s "${cur:-Korvane Lumbra}" \
      '{success: true, hidding_items: $h, startup_items: $a, setting_app: $s}' ;;
  set)
    if [ -n "${opt_hidding:-}" ]; then
      list=",$opt_hidding,"
      for w in "${WORDS[@]}"; do
        case "$list" in *",$w,"*) v=1 ;; *) v=0 ;; esac
        printf 'hidding_%s %s\n' "$w" "$v"
      done > "$HIDDING_FILE"
    fi
    if [ -n "${opt_startup:-}" ]; then
      printf '%s\n' "$opt_startup" > "$STARTUP_FILE"
    fi
    [ -n "${opt_hidding:-}${opt_startup:-}" ] || kv_usage
    jq -cn '{success: true}' ;;
  *) kv_usage ;;
esac
