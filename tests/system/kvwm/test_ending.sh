#!/bin/bash
# Ending processes: kvwm keeps answering on the bus and keeps framing new
# windows while a process that ignores SIGTERM is being ended (from a D-Bus
# call, from the task switch and from a window's release), logs every signal
# it sends, restarts a launcher that dies meanwhile at once, ends the
# shutdown alarm's victim named by its path, keeps an alarm armed right
# after one whose victim is its own child, keeps tiles registered while a
# filter is applied, bounds the caller's text in its log lines, and
# finishes every ending it began before it exits on SIGTERM.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvwm/kvwm_lib.sh"

# Bound of a call's answer while a process is being ended.  The sequence of
# SIGTERMs lasts about a second; every try must come back within this many
# ms, and one must do so while the process is still there (stretched in the
# sanitizer builds, still well inside that second).
ANSWER_MS=$(( 50 * ${KV_TIME_SCALE:-1} ))

kvwm_start_all
pid_gone() { ! kv_alive "$1"; }

# The stubborn processes note each SIGTERM in /tmp/terms.<pid> at once (the
# shell runs a trap when its wait builtin is interrupted, not only after a
# foreground command ends) and go on.
cat > /tmp/stubborn.sh <<'EOS'
trap 'echo term >> /tmp/terms.$$' TERM
while :; do sleep 0.1 & wait $!; done
EOS

# running <pid>: pid exists and is not a zombie (no fork: tries stay cheap).
running() {
  local stat
  read -r stat 2>/dev/null < "/proc/$1/stat" || return 1
  stat=${stat##*) }
  case ${stat%% *} in Z|X|"") return 1 ;; esac
}

# first_term <pid>: waits until pid noted its first SIGTERM.  The kill
# sequence lasts about a second, so its start is watched closely, without
# starting a process for each look.
mkfifo /tmp/never; exec {NEVER}<>/tmp/never
first_term() {
  local end=$(( ${EPOCHREALTIME/./} + 10000000 * ${KV_TIME_SCALE:-1} ))
  until [ -s "/tmp/terms.$1" ]; do
    [ "${EPOCHREALTIME/./}" -lt "$end" ] || return 1
    read -r -t 0.005 -u "$NEVER" _ || true
  done
}
# answered_during_end <pid>: once pid got its first SIGTERM, a call is
# answered within ANSWER_MS while pid still runs.  Calls are tried again
# until the kill sequence has ended pid, so a busy machine only costs tries.
answered_during_end() {
  local pid=$1 tries=0 t0 t1
  first_term "$pid" || { kv_log "no SIGTERM noted by $pid"; return 1; }
  while running "$pid"; do
    tries=$((tries + 1))
    t0=${EPOCHREALTIME/./}
    if kvwm_answers_within "$ANSWER_MS" && running "$pid"; then return 0; fi
    t1=${EPOCHREALTIME/./}
    kv_log "try $tries: no answer within $ANSWER_MS ms (call took $(( (t1 - t0) / 1000 )) ms)"
  done
  kv_log "$tries tries before $pid was gone"
  return 1
}

# Bound for a new client window to be framed and viewable, from the moment
# its client mapped it, while a process is being ended; the probe client
# times it on its own connection.
FRAME_MS=$(( 100 * ${KV_TIME_SCALE:-1} ))
XPROBE="$KV_BUILD/tests/unit/kvwm/kvwm_xprobe"
# framed_during_end <pid>: once pid got its first SIGTERM, a new client
# window is framed and viewable within FRAME_MS while pid still runs.  A
# new window is tried until the kill sequence has ended pid, so a busy
# machine only costs tries.
framed_during_end() {
  local pid=$1 tries=0 probe out alive
  first_term "$pid" || { kv_log "no SIGTERM noted by $pid"; return 1; }
  while running "$pid"; do
    tries=$((tries + 1))
    : > /tmp/xprobe.out
    "$XPROBE" map "newwin$tries" "$FRAME_MS" > /tmp/xprobe.out 2>&1 &
    probe=$!
    until [ -s /tmp/xprobe.out ] || ! kv_alive "$probe"; do
      read -r -t 0.005 -u "$NEVER" _ || true
    done
    out=$(cat /tmp/xprobe.out)
    alive=0
    running "$pid" && alive=1
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
    if [[ $out == "framed after"* ]] && [ $alive = 1 ]; then
      kv_log "try $tries: $out"
      return 0
    fi
    kv_log "try $tries: ${out:-no answer from the probe}"
  done
  kv_log "$tries tries before $pid was gone"
  return 1
}

# waited_signals_blocked: every thread of kvwm blocks SIGCHLD and SIGALRM
# (the threads "sigchld" and "sigalrm" read them from descriptors).  A
# child's end is signalled to the thread that started it, which may be
# ending by then: a handler run there could be lost.
waited_signals_blocked() {
  local t blk
  for t in /proc/"$KV_KVWM_PID"/task/*; do
    blk=$(sed -n 's/^SigBlk:[[:space:]]*//p' "$t/status" 2>/dev/null)
    [ -n "$blk" ] || continue      # the thread ended meanwhile
    # Bit n-1 stands for signal n: SIGCHLD is 17, SIGALRM 14.
    if (( (16#$blk & 0x12000) != 0x12000 )); then
      kv_log "thread $(cat "$t/comm" 2>/dev/null) (${t##*/}) blocks only $blk"
      return 1
    fi
  done
}

# ---- A player that outlives SIGTERM: its envi file runs in the recorded
# process itself.
kvwm_hidden_add 0 kvplayer /i /tmp/stubborn.sh >/dev/null

# start_stubborn_player: starts that player; VICTIM is its pid once its
# trap is set.
start_stubborn_player() {
  kvwm_call execute -- "kvplayer -f /tmp/none.mp4" >/dev/null
  kv_wait 10 kvwm_child_named kvplayer || return 1
  VICTIM=$(kvwm_child_named kvplayer)
  kv_wait 10 bash -c "ps -o args= --ppid $VICTIM | grep -q sleep"
  kvwm_settle
}
# end_player_by <switch|player_exit_code_get>: asks kvwm, in the
# background, to end the player that way; CALLER is the caller's pid.
end_player_by() {
  if [ "$1" = switch ]; then
    kvwm_call switch -- kvtask >/dev/null &
  else
    kvwm_call player_exit_code_get >/dev/null &
  fi
  CALLER=$!
}

# switched_after_death: since the mark, the X thread got a switch message
# after the last "after child dead" line.
switched_after_death() {
  kvwm_log_since | awk '/after child dead/ {d = 1; r = 0}
    d && /Ready to switch window/ {r = 1} END {exit !r}'
}

for trigger in player_exit_code_get switch; do
  kvwm_log_mark
  start_stubborn_player
  victim=$VICTIM
  end_player_by $trigger
  caller=$CALLER
  kv_check "$trigger: a new window is framed and viewable within $FRAME_MS ms while the player is being ended" \
    framed_during_end "$victim"
  kv_check "$trigger: kvwm answers within $ANSWER_MS ms meanwhile" \
    answered_during_end "$victim"
  kv_check "$trigger: the player is gone" kv_poll 10 pid_gone "$victim"
  # Signals that arrive while the shell waits for its sleep merge into one,
  # so the victim's own count is a lower bound; kvwm's log counts the sends.
  kv_check "$trigger: it got SIGTERM and outlived it" test -s "/tmp/terms.$victim"
  kv_check_eq "$trigger: five SIGTERMs logged" 5 \
    "$(grep -cx "\[KVCHILD\] kill pid = $victim with id = 15" /tmp/kvwm.log)"
  kv_check "$trigger: then a SIGKILL logged" kvwm_log_has "[KVCHILD] kill pid = $victim with id = 9"
  wait "$caller"
  kv_check "$trigger: its record is gone" kv_poll 10 bash -c \
    "! gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.childlist | grep -q kvplayer"
  # The switch that follows the player's end is over before the next round.
  kv_wait 10 switched_after_death
  kvwm_settle
done

# ---- No death waits for another process's ending: while a player that
# outlives SIGTERM is being ended, a launcher that dies is started again
# before that ending is over.
# launcher_back_during_end: one try; fails when the player was gone before
# the new launcher started (a busy machine only costs a try).
launcher_back_during_end() {
  local victim launcher starts caller ok=1
  start_stubborn_player || return 1
  victim=$VICTIM
  launcher=$(kvwm_child_named kvtask)
  starts=$(wc -l < /tmp/launcher_starts)
  end_player_by switch
  caller=$CALLER
  if first_term "$victim"; then
    kill -KILL "$launcher"
    until [ "$(wc -l < /tmp/launcher_starts)" -gt "$starts" ] || ! running "$victim"; do
      read -r -t 0.005 -u "$NEVER" _ || true
    done
    if [ "$(wc -l < /tmp/launcher_starts)" -gt "$starts" ] && running "$victim"; then ok=0; fi
  fi
  wait "$caller"
  kv_poll 10 pid_gone "$victim"
  kv_wait 20 kvwm_window kvtask
  kv_wait 10 switched_after_death
  kvwm_settle
  return $ok
}
launcher_back_in_tries() {
  local try
  for try in 1 2 3; do
    kvwm_log_mark
    launcher_back_during_end && return 0
    kv_log "try $try: the player was gone before the launcher came back"
  done
  return 1
}
kv_check "a launcher that dies while a stubborn player is being ended is back before that ending is over" \
  launcher_back_in_tries

# ---- A window's process goes along with the first window released after a
# child record.  The window's owner outlives SIGTERM.
bash /tmp/stubborn.sh &
owner=$!
fakewin --name ownedwin --pid "$owner" >/dev/null 2>&1 &
fw=$!
kv_wait 10 kvwm_windowlist_has "ownedwin:$owner"
kvwm_call execute -- "no such tile" >/dev/null   # a starter child that ends at once
kv_wait 10 kvwm_log_has "kvwm will free child=no such tile"
kv_check "no thread of kvwm runs a handler for SIGCHLD or SIGALRM" waited_signals_blocked
kvwm_settle
kill -KILL "$fw"   # its connection closes: the window is destroyed
kv_check "window: a new window is framed and viewable within $FRAME_MS ms while the window's process is being ended" \
  framed_during_end "$owner"
kv_check "window: kvwm answers within $ANSWER_MS ms meanwhile" \
  answered_during_end "$owner"
kv_check "window: its process is gone" kv_poll 10 pid_gone "$owner"
kv_check "window: its SIGTERMs logged" kvwm_log_has "[KVWINDOW] kill pid = $owner with id = 15"
kv_check "window: then a SIGKILL logged" kvwm_log_has "[KVWINDOW] kill pid = $owner with id = 9"

# ---- The shutdown alarm's victim given by its full path.  A task switch
# cancels the alarm: the one that follows the window's release comes first.
kvwm_settle
mkdir -p /tmp/vbin
cp /bin/sleep /tmp/vbin/longnap
cp /bin/sleep /tmp/longnap
/tmp/vbin/longnap 1000 &
nap=$!
/tmp/longnap 1000 &
decoy=$!
kvwm_call check_shutdown -- 500 /tmp/vbin/longnap >/dev/null
kv_check "alarm: the process started by that path is ended" kv_poll 10 pid_gone "$nap"
kv_check "alarm: its SIGTERM is logged" kvwm_log_has "[KVWM] kill process pid = $nap with id = 15"
kv_check "alarm: a process of the same name from another path stays" kv_alive "$decoy"
kill "$decoy"

# ---- Registering while a filter is applied keeps the tiles it hides.
for i in 0 1 2; do kvwm_add $i "tile$i" /i "" true "" "" "" 1 >/dev/null; done
kvwm_call kvtask_sort_by -- 13 >/dev/null
kv_check_eq "a tile added under a filter is accepted" "(1,)" "$(kvwm_add 3 tile3 /i "" true)"
kv_check_eq "a hidden tile's name stays taken" "(0,)" "$(kvwm_add 9 tile1 /i "" true)"
kvwm_call kvtask_sort_by -- 0 >/dev/null
kv_check_eq "filter 0 shows every tile" "('tile0\ntile1\ntile2\ntile3\n',)" "$(kvwm_call kvtask_names)"

# ---- An alarm armed right after one whose victim is a child of kvwm still
# ends its own victim.  The child (an app that outlives SIGTERM) dies from
# the first alarm's SIGKILL a second after the first alarm fired, after the
# second alarm was armed: the switch that follows its death leaves that
# alarm armed.
# The alarm ends the newest process of its name, and a shell's child is
# named like it until it execs: once ready, this one starts no process.
cat > /tmp/stubplay.sh <<'EOS'
trap 'echo term >> /tmp/terms.$$' TERM
mkfifo /tmp/stubwait.$$
exec 3<> /tmp/stubwait.$$
: > /tmp/ready.$$
while :; do read -r -t 0.1 -u 3 _ || true; done
EOS
echo 'exec -a stubplay bash /tmp/stubplay.sh' > /tmp/stubapp.sh
kvwm_add 20 stubapp /i /tmp/stubapp.sh true >/dev/null
for round in 1 2 3 4; do
  kvwm_settle
  kvwm_call execute -- stubapp >/dev/null
  kv_wait 10 kvwm_child_named stubapp
  app=$(kvwm_child_named stubapp)
  kv_wait 10 test -e "/tmp/ready.$app"
  bash -c 'exec -a secondnap sleep 600' &
  nap=$!
  kvwm_call check_shutdown -- 100 stubplay >/dev/null
  first_term "$app" || kv_log "round $round: no SIGTERM noted by the app"
  kvwm_call check_shutdown -- 1500 secondnap >/dev/null
  kv_check "alarm round $round: the first alarm ends its victim, a child of kvwm" \
    kv_poll 10 pid_gone "$app"
  kv_check "alarm round $round: the alarm armed as it fired ends its own victim" \
    kv_poll 10 pid_gone "$nap"
  kill "$nap" 2>/dev/null
  wait "$nap" 2>/dev/null
done

# ---- Hostile texts: log lines stay bounded, kvwm keeps answering.
huge=$(head -c 100000 /dev/zero | tr '\0' 'x')
hostile=("$huge" "$(printf 'two\nlines')" '%s%n%s%n' "é$huge")
for text in "${hostile[@]}"; do
  kvwm_call check_shutdown -- 0 "$text" >/dev/null
  kvwm_call execute -- "$text" >/dev/null
  kvwm_call switch -- "$text" >/dev/null
  kvwm_add 50 "$text" >/dev/null
done
kvwm_settle
kv_check "kvwm still answers" kvwm_answers_within 2000 version
kv_check_eq "no log line holds more than the bound of caller text" 0 \
  "$(LC_ALL=C awk 'length > 1024' /tmp/kvwm.log | wc -l)"
kv_check "the cut name is logged" kvwm_log_has "[KVWM] \"$(head -c 512 <<<"$huge")\" set signal ALRM: 0"
kv_check "kvwm still runs" kvwm_alive

# ---- kvwm's end finishes the endings it began: SIGTERM to kvwm right after
# a process that outlives SIGTERM got its first one (ended by a switch, by
# reading the player's exit code, by a window's release) leaves that process
# dead, its SIGKILL logged.
for trigger in switch player_exit_code_get window; do
  kill -TERM "$KV_KVWM_PID"
  kvwm_wait_exit 20
  : > /tmp/launcher_starts
  kv_start_kvwm
  kv_wait 20 kvwm_window kvtask
  if [ $trigger = window ]; then
    tag=KVWINDOW
    bash /tmp/stubborn.sh &
    victim=$!
    fakewin --name endwin --pid "$victim" >/dev/null 2>&1 &
    fw=$!
    kv_wait 10 kvwm_windowlist_has "endwin:$victim"
    # A starter child that ends at once: the next window released takes
    # its process along.
    kvwm_call execute -- "no such tile" >/dev/null
    kv_wait 10 kvwm_log_has "kvwm will free child=no such tile"
    kvwm_settle
    kill -KILL "$fw"
  else
    tag=KVCHILD
    kvwm_hidden_add 0 kvplayer /i /tmp/stubborn.sh >/dev/null
    start_stubborn_player
    victim=$VICTIM
    end_player_by $trigger
    fw=$CALLER
  fi
  first_term "$victim" || kv_log "$trigger: no SIGTERM noted by $victim"
  kill -TERM "$KV_KVWM_PID"
  kvwm_wait_exit 20
  kv_check_eq "end during $trigger: kvwm ends with status 0" 0 "$KVWM_STATUS"
  kv_check "end during $trigger: the process it was ending is gone" kv_poll 10 pid_gone "$victim"
  kv_check "end during $trigger: its SIGKILL is logged" \
    kvwm_log_has "[$tag] kill pid = $victim with id = 9"
  kill -KILL "$victim" 2>/dev/null
  wait "$fw" 2>/dev/null
done
kv_done
