# Helpers for the CGI page tests (sourced after tests/system/lib.sh).
# A page runs three ways: command line (page_cli), GET (page_get) and
# url-encoded POST (page_post); page_req builds one request for any of them.
# The stand-in launcher (fake_launcher) gives processes named kvtask and kvwm,
# logs their signals and deaths to /tmp/fake_launcher.log and touches
# /tmp/kvlumbra_ready after each start.

FL_LOG=/tmp/fake_launcher.log
FL_PID=

mkdir -p "$KV_APPCONF"

page_cli() { local p=$1; shift; "$KV_WEBMAN/$p.cgi" "$@"; }
page_get() { env REQUEST_METHOD=GET QUERY_STRING="$2" "$KV_WEBMAN/$1.cgi"; }
page_post() {
  printf '%s' "$2" | env REQUEST_METHOD=POST CONTENT_TYPE="${3:-application/x-www-form-urlencoded}" \
    CONTENT_LENGTH="${#2}" "$KV_WEBMAN/$1.cgi"
}

# The reply line of a page's output (the last line starting with '{').
reply_of() { printf '%s\n' "$1" | grep '^{' | tail -n 1; }
# What follows the header ("Content-type: text/html" CR LF CR LF).
body_of() { printf '%s' "$1" | tr -d '\r' | sed '1,2d'; }

# page_req MODE PAGE name=value...: the same request as a command line
# ("--name value"), a GET or an url-encoded POST; prints the output.
page_req() {
  local mode=$1 page=$2; shift 2
  local -a argv=()
  local q="" p
  for p in "$@"; do
    argv+=("--${p%%=*}" "${p#*=}")
    q="${q:+$q&}${p%%=*}=$(urlenc "${p#*=}")"
  done
  case $mode in
    cli) page_cli "$page" "${argv[@]}" ;;
    get) page_get "$page" "$q" ;;
    post) page_post "$page" "$q" ;;
  esac
}
MODES="cli get post"

# strict_json TEXT: true when TEXT is valid UTF-8 and JSON, as a browser's
# decoder takes it (jq alone would replace bad bytes quietly).
strict_json() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 && jq -e . <<<"$1" >/dev/null; }

urlenc() { jq -rn --arg v "$1" '$v|@uri'; }

start_launcher() {
  : > "$FL_LOG"
  fake_launcher --log "$FL_LOG" "$@" &
  FL_PID=$!
  kv_wait 10 test -e /tmp/kvlumbra_ready
  kv_wait 10 grep -q '^kvwm .* started' "$FL_LOG"
}

stop_launcher() {
  [ -n "$FL_PID" ] || return 0
  kill "$FL_PID" 2>/dev/null
  wait "$FL_PID" 2>/dev/null
  FL_PID=
  rm -f /tmp/kvlumbra_ready /tmp/kvlumbra_reload_itself
}

# Number of restarts seen: kvtask deaths by SIGKILL.
restarts() { grep -c '^kvtask [0-9]* died signal 9$' "$FL_LOG"; }
# kvwm deaths by SIGKILL.
manager_kills() { grep -c '^kvwm [0-9]* died signal 9$' "$FL_LOG"; }

file_is() { [ "$(cat "$1" 2>/dev/null)" == "$2" ]; }
