#!/bin/bash
# Hostile requests to the settings pages: values that are not UTF-8, a query
# that the web server passes as program arguments, and an over-long form
# body.  Each refused call leaves the files as they were, restarts nothing,
# and the page answers normally afterwards.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

NL=$'\n'
HDR=$'Content-type: text/html\r\n\r\n'
ORDER=$KV_APPCONF/app_order
SAVER=$KV_APPCONF/screensaver
CROP=$KV_APPCONF/cropping
BAD=$'caf\xc3'        # a cut UTF-8 sequence
BAD2=$'\xff\xfe'      # bytes that never start a character

start_launcher
printf '* Boxee\nwww.example.com web_News\n' > "$ORDER"
printf 'screen_type = 1\nscreen_time = 180\nscreen_path = /pics/\n' > "$SAVER"
printf '7\n' > "$CROP"
snapshot() { md5sum "$ORDER" "$SAVER" "$CROP"; }
before=$(snapshot)
restarts0=$(restarts)

# --- values that are not UTF-8: page|field|raw value, in every mode
CASES=(
  "position|posi|*Boxee,$BAD"
  "position|posi|$BAD2"
  "screensaver|path|/pics/$BAD"
  "screensaver|path|$BAD2"
  "cropping|cropping|4$BAD2"
)
for row in "${CASES[@]}"; do
  IFS='|' read -r page field value <<< "$row"
  extra=""
  [ "$page" = screensaver ] && extra="type=1&time=60&"
  q="act=set&${extra}${field}=$(printf '%s' "$value" | od -An -tx1 | tr -d ' \n' | sed 's/../%&/g')"
  kv_check_eq "$page $field (cli): refused" "-1" \
    "$(body_of "$(page_cli "$page" --act set --type 1 --time 60 "--$field" "$value")")"
  kv_check_eq "$page $field (get): refused" "-1" "$(body_of "$(page_get "$page" "$q")")"
  kv_check_eq "$page $field (post): refused" "-1" "$(body_of "$(page_post "$page" "$q")")"
done
kv_check_eq "files unchanged" "$before" "$(snapshot)"
kv_check_eq "no restart" "$restarts0" "$(restarts)"

# An order file with bytes that are not UTF-8 (left by an older bookmark
# page) still lists as valid JSON.
printf '* Boxee\nwww.bad.example web_Caf\xe9\n' > "$ORDER"
out=$(reply_of "$(page_req get position act=get_list)")
kv_check "get_list with a raw byte in the order file is valid JSON" jq -e . <<<"$out"
kv_check_eq "get_list names stay readable" '["Boxee","Caf?"]' "$(jq -c '[.items[].name]' <<<"$out")"
printf '* Boxee\nwww.example.com web_News\n' > "$ORDER"

# --- a query without '=' passed as program arguments (CGI): a web request
# all the same, so the arguments are neither options nor echoed.
run_web_args() {
  env REQUEST_METHOD=GET QUERY_STRING="$1" "$KV_WEBMAN/$2.cgi" "${@:3}"
}
out=$(run_web_args '--debug+--act+set+--cropping+%3Cscript%3E' cropping \
  --debug --act set --cropping '<script>')
kv_check_eq "web request with arguments: no command-line mode" "${HDR}-1" "$out"
kv_check_not_contains "web request with arguments: nothing echoed" "$out" "<script>"
out=$(run_web_args '--debug+--act+get_cropping' cropping --debug --act get_cropping)
kv_check_eq "web request with arguments: arguments not taken as an act" "${HDR}-1" "$out"
out=$(run_web_args 'debug=1&act=get_cropping&x=%3Cb%3E' cropping --cropping '<i>')
kv_check_not_contains "form request with arguments: no raw echo" "$out" "<i>"
kv_check_json_eq "form request with arguments: the form's act runs" '{"success":true,"cropping":"7"}' \
  "$(reply_of "$out")"
out=$(page_get bookmark 'debug=1&act=x&url=%3Cimg%20src%3Dx%3E&desc=a%26b')
kv_check_contains "bookmark debug echo escaped" "$out" "url: &lt;img src=x&gt;${NL}desc: a&amp;b"
kv_check_not_contains "bookmark debug echo: no raw markup" "$out" "<img"

# --- an over-long url-encoded body: refused before it is read, with the
# parser's memory error (exit status 255, no output), in little memory.
big_post() {
  head -c "$2" /dev/zero | tr '\0' 'a' |
    env REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH="$2" \
      /usr/bin/time -f '%M' -o /tmp/rss "$KV_WEBMAN/$1.cgi" > /tmp/big.out
  echo $?
}
for page in cropping position bookmark; do
  kv_check_eq "$page: 200 MB form body refused" 255 "$(big_post $page 200000000)"
  kv_check_eq "$page: 200 MB form body: no output" "" "$(cat /tmp/big.out)"
  kv_check "$page: 200 MB form body: under 64 MB of memory ($(tail -n 1 /tmp/rss) KB)" test "$(tail -n 1 /tmp/rss)" -lt 65536
done
kv_check_eq "1 MiB and one byte refused" 255 "$(big_post cropping 1048577)"
kv_check_eq "files unchanged after hostile requests" "$before" "$(snapshot)"
kv_check_eq "still no restart" "$restarts0" "$(restarts)"

# --- the pages still answer
kv_check_json_eq "cropping answers" '{"success":true,"cropping":"7"}' \
  "$(reply_of "$(page_req post cropping act=get_cropping)")"
kv_check_eq "position answers" 2 "$(reply_of "$(page_req cli position act=get_list)" | jq .total)"
kv_check_json_eq "screensaver answers" '{"type":1,"time":180,"path":"/pics/","success":true}' \
  "$(reply_of "$(page_req cli screensaver act=get_setting)")"
kv_check "the launcher still runs" kv_alive "$FL_PID"

stop_launcher
kv_done
