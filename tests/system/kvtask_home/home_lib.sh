# Shared steps of the launcher start-up and home-screen tests: an X session
# with kvwm, tiles registered with kvwm, the launcher (re)started by kvwm
# through open_kvlumbra, its log read.  Sourced after lib.sh.

KVTASK_LOG=/tmp/kvtask.log
STARTED_DIR=/tmp/started   # each test tile appends its name to a file here

# reg_tile <order> <name> [icon] [sort]: a tile whose command line records
# that it was started.
reg_tile() {
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_add \
    "int32:$1" "string:$2" "string:${3:-}" "string:/tmp/tile_envi.sh" \
    "string:{ echo \"\$TILE_MARK\" >> $STARTED_DIR/$2; }" "string:$2 tile" "string:" "string:" \
    "string:${4:-0}" >/dev/null
}

# Brings up X, the bus and kvwm (which starts a first launcher at once).
start_session() {
  kv_start_x "${1:-1920x1080}"
  xdotool mousemove "$(( ${1%%x*} - 1 ))" 0 2>/dev/null || true
  kv_start_bus
  mkdir -p "$STARTED_DIR"
  echo 'TILE_MARK=started' > /tmp/tile_envi.sh
  kv_start_kvwm || exit 1
}

# Kills the running launcher; kvwm starts a new one on the tiles it holds
# now and the flag files as they are.  Waits for the ready flag.
restart_launcher() {
  rm -f /tmp/kvlumbra_ready
  local p
  for p in $(pidof kvtask); do kill -9 "$p"; done
  kv_poll 20 sh -c '! pidof kvtask >/dev/null || [ "$(pidof kvtask)" != "'"$KVTASK_PID"'" ]' || true
  kv_poll 30 pidof kvtask || { kv_fail "launcher started by kvwm"; kv_done; }
  kv_wait 90 test -e /tmp/kvlumbra_ready || { tail -n 40 "$KVTASK_LOG"; kv_done; }
  KVTASK_PID=$(kv_launcher_pid)
}

log_mark() { LOG_MARK=$(wc -l < "$KVTASK_LOG"); }
log_since() { tail -n +$((LOG_MARK + 1)) "$KVTASK_LOG"; }
log_has() { log_since | grep -qF -- "$1"; }
log_lacks() { ! log_has "$1"; }

# focus_to <key> <name>: the key, sent to the home window $LUMBRA, moves the
# focus there (the launcher prints the newly focused name on a line of its
# own).
focus_to() {
  log_mark
  xdotool key --window "$LUMBRA" "$1"
  kv_wait 10 sh -c "tail -n +$((LOG_MARK + 1)) '$KVTASK_LOG' | grep -qx -- '$2'"
}

started() { [ -s "$STARTED_DIR/$1" ]; }
started_count() { [ -f "$STARTED_DIR/$1" ] && wc -l < "$STARTED_DIR/$1" || echo 0; }

home_window() { kv_home_window "$@"; }

# The grid on a 1280 x 720 screen: slot i at (154 + 264 (i mod 4),
# 173 + 180 (i div 4)); a cell is 264 x 180, a tile picture 179 x 115 in its
# top-left corner, the name line 132 below a slot's top.
slot_x() { echo $(( 154 + 264 * ($1 % 4) )); }
slot_y() { echo $(( 173 + 180 * ($1 / 4) )); }
