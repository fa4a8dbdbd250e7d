# Helpers of kvwm's system tests (sourced after lib.sh).

# The launcher is played by a window named "kvtask": open_kvlumbra logs each
# start to /tmp/launcher_starts and becomes that window's process, so the
# recorded launcher child lives as long as the window.
kvwm_stub_launcher() {
  cat > "$KV_ROOT/kvlumbra/bin/open_kvlumbra" <<'EOS'
#!/bin/bash
echo "$$" >> /tmp/launcher_starts
exec fakewin --name kvtask --size 320x200 >> /tmp/fakewin_kvtask.log 2>&1
EOS
  chmod +x "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
}

# kvwm_call <method> [gdbus args...]: the reply in GVariant text.
kvwm_call() {
  local m=$1; shift
  gdbus call --session --dest com.korvane.kvwm --object-path /KvWM \
    --method "com.korvane.kvwm.$m" "$@" 2>&1
}

# kvwm_add <order> <name> [icon envi exec desc ctrl exit sort]: kvtask_add's result.
kvwm_add() {
  kvwm_call kvtask_add -- "$1" "$2" "${3-}" "${4-}" "${5-}" "${6-}" "${7-}" "${8-}" "${9-}"
}
kvwm_hidden_add() {
  kvwm_call kvtask_invisible_add -- "$1" "$2" "${3-}" "${4-}" "${5-}" "${6-}" "${7-}" "${8-}" "${9-}"
}

# kvwm_alive: the kvwm started by kv_start_kvwm still runs.
kvwm_alive() { kv_alive "$KV_KVWM_PID"; }

# kvwm_child_named <name>: pid of the recorded child of that name (childlist).
kvwm_child_named() {
  kvwm_call childlist | sed -e "s/^('//" -e "s/',)\$//" | sed 's/\\n/\n/g' |
    awk -v n="$1" '$2 == n {print $1; exit}' | kv_some
}

# kvwm_log_has <text>: kvwm's log contains the text.
kvwm_log_has() { grep -qF -- "$1" /tmp/kvwm.log; }

# kvwm_log_mark: remembers the length of kvwm's log; kvwm_log_since prints
# what came after it, kvwm_log_since_has <text> looks for the text there.
kvwm_log_mark() { KVWM_LOG_MARK=$(wc -l < /tmp/kvwm.log); }
kvwm_log_since() { tail -n +$((KVWM_LOG_MARK + 1)) /tmp/kvwm.log; }
kvwm_log_since_has() { kvwm_log_since | grep -qF -- "$1"; }

# kvwm_switches_since: the task ids of the switch messages the X thread got
# after the mark, one per line.
kvwm_switches_since() {
  kvwm_log_since | sed -n 's/.*Ready to switch window (task id=\([0-9-]*\)).*/\1/p'
}

# kvwm_window <name>: id of the first window of that exact name; fails
# when there is none.
kvwm_window() { xdotool search --name "^$1\$" 2>/dev/null | head -1 | kv_some; }

# kvwm_standins_after <marker-line-count> <name>: argument lines logged by
# the stand-in <name> after the first <count> lines of /tmp/standins.log.
kvwm_standin_args() {
  awk -v n="$1" '
    $0 == n {on = 1; args = ""; next}
    on && /^(kvplayer|mplayer|chrt|open_kvlumbra|preview_size)$/ {on = 0}
    on {args = args $0 "\n"}
    END {printf "%s", args}' /tmp/standins.log
}

# kvwm_start_all: X, bus, stub launcher, kvwm; waits until the launcher's
# window is up.
kvwm_start_all() {
  kv_start_x "${1:-1280x720}"
  kv_start_bus
  kvwm_stub_launcher
  kv_start_kvwm
  kv_wait 20 kvwm_window kvtask
}

# kvwm_wait_exit <seconds>: waits for the kvwm of kv_start_kvwm to end and
# sets KVWM_STATUS to its exit status (empty on timeout).
kvwm_wait_exit() {
  KVWM_STATUS=""
  if kv_wait "$1" kvwm_gone; then
    wait "$KV_KVWM_PID"
    KVWM_STATUS=$?
  fi
}
kvwm_gone() { ! kv_alive "$KV_KVWM_PID"; }

# kvwm_windowlist_has <text>: windowlist's reply contains the text.
kvwm_windowlist_has() { kvwm_call windowlist | grep -qF -- "$1"; }
# kvwm_windowlist_entry <name:pid>: windowlist has exactly that entry.
kvwm_windowlist_entry() {
  kvwm_call windowlist | sed -e "s/^('//" -e "s/',)\$//" | sed 's/\\n/\n/g' | grep -qxF -- "$1"
}

# kvwm_settle: waits (at most 10 s) until no task switch has run for 0.5 s,
# so that a switch asked for earlier cannot act on what the test does next.
kvwm_settle() {
  local a b i
  b=$(grep -c '<<<' /tmp/kvwm.log)
  for i in $(seq 20); do
    sleep 0.5
    a=$(grep -c '<<<' /tmp/kvwm.log)
    [ "$a" = "$b" ] && return 0
    b=$a
  done
}

# kvwm_answers_within <ms> [method]: a call to kvwm (childlist unless given)
# is answered within <ms> milliseconds of being sent.
kvwm_answers_within() {
  dbus-send --session --print-reply --reply-timeout="$1" --dest=com.korvane.kvwm /KvWM \
    "com.korvane.kvwm.${2:-childlist}" >/dev/null 2>&1
}
