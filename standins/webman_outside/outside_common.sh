# Shared by the outside settings stand-ins: argument parsing in the pages'
# command-line convention, the log, the CGI header and the JSON reply.
KV_APP_CONF=${KV_STANDIN_APP_CONF:-/usr/local/Stallhouse/kvlumbra/etc/app_conf}

# kv_log_call <name> args...: "<name>" then one argument per line.
kv_log_call() {
  { printf '%s\n' "$1"; shift; for a in "$@"; do printf '%s\n' "$a"; done; } >> /tmp/standins.log
}

# kv_parse_args args...: sets opt_<name> for every "--<name> <value>" pair
# (a later occurrence replaces an earlier one; an option in last place
# changes nothing).
kv_parse_args() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --*)
        if [ $# -ge 2 ]; then
          local key=${1#--}
          key=${key//[^a-zA-Z0-9_]/_}
          printf -v "opt_$key" '%s' "$2"
        fi ;;
    esac
    shift
  done
}

kv_header() { printf 'Content-type: text/html\r\n\r\n'; }
kv_usage() { printf -- '-1'; exit 0; }

# kv_json_plain <text>: true when the text needs no escaping in a JSON string
# (the replies of the common cases are then printed without starting jq).
kv_json_plain() { [[ "$1" =~ ^[A-Za-z0-9\ _.,:/+-]*$ ]]; }
