#!/bin/bash
# Stand-in for the appliance's audio program: a fixed list of output devices;
# the chosen one is kept in app_conf/audio.
self=$(readlink -f "$0"); . "${self%/*}/outside_common.sh"
kv_log_call audio.cgi "$@"
kv_parse_args "$@"
AUDIO_FILE=$KV_APP_CONF/audio
DEVICES=(HDMI Analog "USB Audio")
kv_header
case "${opt_act:-}" in
  get_list)
    cur=$(grep -v '^$' "$AUDIO_FILE" 2>/dev/null | tail -n 1)
    printf '%s\n' "${DEVICES[@]}" | jq -Rn --arg cur "${cur:-HDMI}" \
      '{success: true, "audio device": [inputs | {name: .}], "output device": $cur}' -c ;;
  set)
    [ -n "${opt_dev:-}" ] || kv_usage
    printf '%s\n' "$opt_dev" > "$AUDIO_FILE"
    if kv_json_plain "$opt_dev"; then
      printf '{"success":true,"output device":"%s"}\n' "$opt_dev"
    else
      jq -cn --arg d "$opt_dev" '{success: true, "output device": $d}'
    fi ;;
  *) kv_usage ;;
esac
