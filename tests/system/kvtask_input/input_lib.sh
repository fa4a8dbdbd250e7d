# Shared steps of the launcher input tests: tiles registered with kvwm, a
# launcher started on them, keys sent to its home window, its log read.
# Sourced after lib.sh.

KVTASK_LOG=/tmp/kvtask.log

# reg_tile <order> <name> <exec> [envi] [ctrl] [sort]
reg_tile() {
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_add \
    "int32:$1" "string:$2" "string:" "string:${4:-}" "string:$3" "string:$2 tile" \
    "string:${5:-}" "string:" "string:${6:-0}" >/dev/null
}

# The first name of the current page, as kvwm holds it.
first_name() {
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_names \
    | sed -n 's/^ *string "\(.*\)$/\1/p' | head -1 | kv_some
}

first_is() { [ "$(first_name)" = "$1" ]; }

# Brings up X (pointer parked in the top-right corner, off every item),
# the bus and kvwm; registration follows, then start_launcher.
start_session() {
  kv_start_x 1920x1080
  xdotool mousemove 1919 0
  kv_start_bus
  kv_start_kvwm || exit 1
}

# (Re)starts the launcher on the tiles registered now: kvwm restarts it
# through open_kvlumbra when it dies.
start_launcher() {
  rm -f /tmp/kvlumbra_ready
  touch /tmp/kvlumbra_reload_itself   # no start-up app
  local p
  for p in $(pidof kvtask); do kill -9 "$p"; done
  kv_poll 30 pidof kvtask || { kv_fail "launcher started by kvwm"; kv_done; }
  kv_wait 90 test -e /tmp/kvlumbra_ready || kv_done
  kv_wait 20 home_window >/dev/null || kv_done
  LUMBRA=$(home_window)
  KVTASK_PID=$(kv_launcher_pid)
}

home_window() { kv_home_window "$@"; }

log_lines() { wc -l < "$KVTASK_LOG"; }

# key <keysym> : one key to the home window.
key() { kv_id "${LUMBRA-}" || return; xdotool key --window "$LUMBRA" "$1"; }

# press <keysym> <expected focus name>: the launcher prints the name of the
# newly focused widget on a line of its own.
press() {
  local before
  before=$(log_lines)
  key "$1" || { kv_fail "$1 focuses $2" "no home window"; return; }
  if kv_poll 20 sh -c "tail -n +$((before + 1)) '$KVTASK_LOG' | grep -qx -- '$2'"; then
    kv_pass "$1 focuses $2"
  else
    kv_fail "$1 focuses $2" "log after the key: $(tail -n +$((before + 1)) "$KVTASK_LOG" | tr '\n' '|')"
  fi
}

# handled <focus name>: every key sent so far has been served: a Left and
# Right round trip back to <focus name> is logged after them (keys are
# served in order).
handled() {
  local before
  before=$(log_lines)
  key Left && key Right &&
    kv_poll 20 sh -c "tail -n +$((before + 1)) '$KVTASK_LOG' | grep -qx -- '$1'"
}

# again_until <focus name> <check...>: presses Return on the focused
# <focus name> until <check> holds (20 tries), each press served before the
# next is sent.  For a guard whose time runs from an end no window shows.
again_until() {
  local focus=$1 try
  shift
  for try in $(seq 20); do
    key Return
    handled "$focus" || return 1
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

launcher_alive() { kv_alive "$KVTASK_PID"; }
