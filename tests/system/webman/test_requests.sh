#!/bin/bash
# The request side shared by every page (parser hand-over, form and command
# line modes, usage answer, debug echo), run against the installed cropping
# page: its get_cropping act needs no launcher.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/webman/webman_lib.sh"

P=$KV_WEBMAN/cropping.cgi
NL=$'\n'
printf '6\n' > "$KV_APPCONF/cropping"
GOT='{ "success": true, "cropping": "6" }'  # json-c's default spaced form
HDR=$'Content-type: text/html\r\n\r\n'

# run <env assignments...> -- <args...>: stdout in OUT (trailing line ends
# kept) and the exit status in RC.
run() {
  local -a envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  OUT=$(env -u REQUEST_METHOD -u QUERY_STRING -u CONTENT_TYPE -u CONTENT_LENGTH "${envs[@]}" "$P" "$@" < "${STDIN:-/dev/null}"; echo ".$?")
  RC=${OUT##*.}
  OUT=${OUT%.*}
}

run --
kv_check_eq "program name only: header and -1" "${HDR}-1" "$OUT"

# --- command-line mode
argv_case() {
  local desc=$1 want=$2; shift 2
  run QUERY_STRING=act=get_cropping -- "$@"
  kv_check_eq "argv: $desc" "$want" "$(body_of "$OUT")"
}
argv_case "get" "$GOT" --act get_cropping
argv_case "--act given twice: the last counts" "$GOT" --act set --act get_cropping
argv_case "--act alone: empty act" "-1" --act
argv_case "--act last changes nothing" "$GOT" --act get_cropping --act
argv_case "unknown options skipped" "$GOT" --bogus 1 -act x --act get_cropping extra
argv_case "no request method: the query string is not read" "-1" --nothing
argv_case "--act --debug: act is --debug, debug on" \
  "debug: 1${NL}act: --debug${NL}cropping: ${NL}usage: --debug --act [ get_cropping | set --cropping ratio ${NL}-1" \
  --act --debug
argv_case "debug echo from the command line is not escaped" \
  "debug: 1${NL}act: x${NL}cropping: <b>&${NL}usage: --debug --act [ get_cropping | set --cropping ratio ${NL}-1" \
  --debug --act x --cropping '<b>&'

# --- form mode (GET)
get_case() {
  run REQUEST_METHOD=GET "QUERY_STRING=$2" --
  kv_check_eq "GET $1" "$3" "$(body_of "$OUT")"
  kv_check_eq "GET $1: exit status" 0 "$RC"
}
get_case "plain" "act=get_cropping" "$GOT"
get_case "escapes in names and values" "%61ct=get%5Fcropping" "$GOT"
get_case "first of repeated names counts" "act=get_cropping&act=set&cropping=1" "$GOT"
get_case "two ampersands: the next name begins with &" "x=1&&act=get_cropping" "-1"
get_case "zero byte ends a value everywhere" "act=get_cropping%00junk" "$GOT"
get_case "'+' is a blank" "act=get_cropping+" "-1"
get_case "debug 0 stays off" "debug=0&act=nothing" "-1"
get_case "debug that is no number stays off" "debug=on&act=nothing" "-1"
get_case "debug echo escaped for HTML" "debug=1&act=%3Cscript%3E&cropping=a%26b%3E" \
  "debug: 1${NL}act: &lt;script&gt;${NL}cropping: a&amp;b&gt;${NL}usage: --debug --act [ get_cropping | set --cropping ratio ${NL}-1"
get_case "method in lower case" "act=get_cropping" "$GOT"
run REQUEST_METHOD=get QUERY_STRING=act=get_cropping --
kv_check_eq "lower-case method" "$GOT" "$(body_of "$OUT")"

# --- POST bodies
post_case() {
  local desc=$1 ctype=$2 clen=$3 body=$4 want=$5 wantrc=${6:-0}
  printf '%s' "$body" > /tmp/body.bin
  STDIN=/tmp/body.bin run REQUEST_METHOD=POST "CONTENT_TYPE=$ctype" "CONTENT_LENGTH=$clen" --
  kv_check_eq "POST $desc: exit status" "$wantrc" "$RC"
  if [ "$wantrc" = 255 ]; then
    kv_check_eq "POST $desc: no output at all" "" "$OUT"
  else
    kv_check_eq "POST $desc" "$want" "$(body_of "$OUT")"
  fi
}
FORM=application/x-www-form-urlencoded
post_case "form" $FORM 16 "act=get_cropping" "$GOT"
post_case "form with charset" "$FORM; charset=UTF-8" 16 "act=get_cropping" "$GOT"
post_case "other content type: no fields" "text/plain" 16 "act=get_cropping" "-1"
post_case "short body" $FORM 40 "act=get_cropping" "" 255
post_case "huge length" $FORM 99999999999999999999 "act=get_cropping" "" 255
post_case "negative length: no fields" $FORM -16 "act=get_cropping" "-1"
post_case "length not a number: no fields" $FORM x16 "act=get_cropping" "-1"
post_case "only the announced bytes are read" $FORM 16 "act=get_cropping&act=x" "$GOT"
MP=$'--bnd\r\nContent-Disposition: form-data; name="act"\r\n\r\nget_cropping\r\n--bnd\r\nContent-Disposition: form-data; name="f"; filename="a.txt"\r\nContent-Type: text/plain\r\n\r\nhello\r\n--bnd--\r\n'
post_case "multipart" "multipart/form-data; boundary=bnd" ${#MP} "$MP" "$GOT"
post_case "multipart without boundary parameter: no fields" "multipart/form-data" ${#MP} "$MP" "-1"
CUT=${MP%--bnd--*}
CUT=${CUT%$'\r\n'}
post_case "multipart missing its later boundary" "multipart/form-data; boundary=bnd" ${#CUT} "$CUT" "" 255
kv_check_eq "no temporary upload left" "" "$(ls /tmp | grep '^kvcgi')"
kv_done
