# Shared steps of the foreground-watcher tests: an X session with kvwm, the
# launcher started by kvwm, app windows played by fakewin, /tmp/topwindow
# and the launcher's log read.  Sourced after lib.sh.

KVTASK_LOG=/tmp/kvtask.log
KV_PEER="$KV_BUILD/tests/unit/kvtask/kv_test_peer"

# reg_tile <order> <name> <exec> [exit]
reg_tile() {
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_add \
    "int32:$1" "string:$2" "string:" "string:/tmp/tile_envi.sh" "string:$3" "string:$2 tile" \
    "string:" "string:${4:-}" "string:0" >/dev/null
}

# Brings up X (pointer in the top-right corner), the bus and kvwm, which
# starts the launcher; waits until the launcher is ready.
start_session() {
  kv_start_x 1920x1080
  xdotool mousemove 1919 0
  kv_start_bus
  echo 'TILE_MARK=started' > /tmp/tile_envi.sh
  touch /tmp/kvlumbra_reload_itself   # no start-up app
  kv_start_kvwm || exit 1
  wait_launcher
}

wait_launcher() {
  kv_wait 90 test -e /tmp/kvlumbra_ready || { tail -n 40 "$KVTASK_LOG"; kv_done; }
  KVTASK_PID=$(kv_launcher_pid)
  # The first tick of this launcher has published the foreground (start
  # requests need it; the file outlives a launcher) and, the launcher being
  # in front, moved the pointer to the right edge: an app started earlier
  # would map where the pointer no longer is.
  kv_wait 10 grep -qF "Top window is kvlumbra (pid=$KVTASK_PID)" "$KVTASK_LOG" || kv_done
}

# Kills the running launcher; kvwm starts a new one on the tiles it holds.
restart_launcher() {
  rm -f /tmp/kvlumbra_ready
  touch /tmp/kvlumbra_reload_itself
  local p
  for p in $(pidof kvtask); do kill -9 "$p"; done
  kv_poll 30 pidof kvtask || { kv_fail "launcher started by kvwm"; kv_done; }
  wait_launcher
}

topwindow() { cat /tmp/topwindow 2>/dev/null; }
topwindow_is() { [ "$(topwindow)" = "$1" ]; }

# app <title> [fakewin options...]: an app window in the background; its
# X window id in APP_WIN, its pid in APP_PID.
app() {
  local title=$1; shift
  fakewin --name "$title" "$@" >/dev/null 2>&1 &
  APP_PID=$!
  kv_wait 10 sh -c "xdotool search --name '^$title\$' >/dev/null" || return 1
  APP_WIN=$(xdotool search --name "^$title\$" | head -1 | kv_some) || return 1
}

# activate <window>: the pager's request that kvwm answers by making it the
# active window.
activate() { kv_id "$1" || return; xdotool windowactivate "$1" 2>/dev/null || true; }

# launcher_window: id of a mapped window of the launcher; fails when none.
launcher_window() { xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null | head -1 | kv_some; }

# no_app_on_record: kvwm's window list names no app, only the launcher's
# windows and kvwm's own.  While it names one, every tick with the launcher
# in front moves the pointer to the right edge again.
no_app_on_record() {
  local list
  list=$(gdbus call --session --dest com.korvane.kvwm --object-path /KvWM \
    --method com.korvane.kvwm.windowlist) || return 1
  ! printf '%s' "$list" | sed -e "s/^('//" -e "s/',)\$//" -e 's/\\n/\n/g' |
    grep -v -e kvtask -e kvwm | grep -q .
}

# back_home: every app window gone, the launcher's window made active.
back_home() {
  local p
  for p in $(pgrep -x fakewin); do kill "$p"; done
  kv_poll 5 sh -c '! pgrep -x fakewin' || true
  # A search that meets a window as it goes away fails (BadWindow): ask again.
  kv_poll 10 launcher_window || kv_fail "launcher window mapped"
  activate "$(launcher_window)"
  kv_wait 10 topwindow_is "Korvane Lumbra"
  kv_wait 10 no_app_on_record
}

# geometry <window>: "X,Y WxH" of the window on the screen.
geometry() {
  kv_id "$1" || return
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x "," y " " w "x" h}'
}

log_mark() { LOG_MARK=$(wc -l < "$KVTASK_LOG"); }
log_since() { tail -n +$((LOG_MARK + 1)) "$KVTASK_LOG"; }
log_has() { log_since | grep -qF -- "$1"; }

launcher_alive() { kv_alive "$KVTASK_PID"; }

home_window() { kv_home_window "$@"; }

# key <keysym>: one key to the home window.  The launcher handles the keys
# sent to one window in order, so a later key or press needs no pause; a
# check of what the key changed waits for that change.
key() { kv_id "${LUMBRA-}" || return; xdotool key --window "$LUMBRA" "$1"; }

# press <keysym> <expected focus name>: one key to the home window; the
# launcher prints the name of the newly focused widget on a line of its own.
press() {
  local before
  before=$(wc -l < "$KVTASK_LOG")
  key "$1" || { kv_fail "$1 focuses $2" "no home window"; return; }
  if kv_poll 20 sh -c "tail -n +$((before + 1)) '$KVTASK_LOG' | grep -qx -- '$2'"; then
    kv_pass "$1 focuses $2"
  else
    kv_fail "$1 focuses $2" "log after the key: $(tail -n +$((before + 1)) "$KVTASK_LOG" | tr '\n' '|')"
  fi
}
