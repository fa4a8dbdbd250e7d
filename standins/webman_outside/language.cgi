#!/bin/bash
# Stand-in for the appliance's language program: keeps the display language
# and the keyboard layout in app_conf/language.
. "$(dirname "$(readlink -f "$0")")/outside_common.sh"
kv_log_call language.cgi "$@"
kv_parse_args "$@"
LANGUAGE_FILE=$KV_APP_CONF/language
value() { grep "^$1" "$LANGUAGE_FILE" 2>/dev/null | tail -n 1 | awk '{print $NF}'; }
kv_header
case "${opt_act:-}" in
  get_lang)
    d=$(value display_lang); i=$(value input_lang)
    jq -cn --arg d "${d:-en-US}" --arg i "${i:-us}" '{success: true, display: $d, input: $i}' ;;
  set)
    [ -n "${opt_display:-}" ] && [ -n "${opt_input:-}" ] || kv_usage
    printf 'display_lang = %s\ninput_lang = %s\n' "$opt_display" "$opt_input" > "$LANGUAGE_FILE"
    jq -cn --arg d "$opt_display" --arg i "$opt_input" '{success: true, display: $d, input: $i}' ;;
  *) kv_usage ;;
esac
