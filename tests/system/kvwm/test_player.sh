#!/bin/bash
# MPlayer and the media player started by kvwm, the player's state methods,
# players started back to back, Boxee's real-time watchdog and the shutdown
# alarm (also one armed as the previous one fired).
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvwm/kvwm_lib.sh"

kvwm_start_all
childlist() { kvwm_call childlist; }

# ---- MPlayer in slave mode on two FIFOs
mkdir -p "/tmp/media"
kvwm_call execute -- "mplayer /tmp/media/a b.avi" >/dev/null
kv_wait 10 kvwm_child_named mplayer
mp=$(kvwm_child_named mplayer)
kv_check "input FIFO made" kv_poll 10 test -p "/tmp/mp.$mp.in"
kv_check "output FIFO made" kv_poll 10 test -p "/tmp/mp.$mp.out"
cat "/tmp/mp.$mp.out" > /tmp/mp_out.txt &
reader=$!
kv_wait 10 grep -q "Playing /tmp/media/a b.avi." /tmp/mp_out.txt
kv_check_eq "MPlayer's arguments" \
  "$(printf '%s\n' -vo x11 -zoom -fs -quiet -slave -input "file=/tmp/mp.$mp.in" "/tmp/media/a b.avi")" \
  "$(kvwm_standin_args mplayer)"
echo quit > "/tmp/mp.$mp.in"
kv_check "MPlayer's record goes when it ends" kv_poll 10 bash -c "! gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.childlist | grep -q mplayer"
kv_check "its FIFOs are removed" bash -c "! test -e /tmp/mp.$mp.in && ! test -e /tmp/mp.$mp.out"
wait "$reader" 2>/dev/null

# ---- The media player: ionice, Boxee's chrt, its envi, its folder.
echo 'echo sourced > /tmp/kvp_envi' > "/tmp/kvp env.sh"
kvwm_hidden_add 0 kvplayer /i "/tmp/kvp env.sh" >/dev/null
before=$(date +%s)
kvwm_call execute -- "KVPLAYER -f /tmp/media/my  film.mp4" >/dev/null
kv_wait 10 test -s /tmp/kvplayer.state
kv_check_eq "exit code says launched" "(-2,)" "$(kvwm_call player_exit_code_get)"
kvwm_settle
kvwm_call execute -- "kvplayer -f /tmp/media/my  film.mp4" >/dev/null
kv_wait 10 kvwm_child_named kvplayer
kv_wait 10 grep -q '^pid=' /tmp/kvplayer.state
state=$(cat /tmp/kvplayer.state)
kv_check_contains "the player runs in its folder" "$state" "cwd=/usr/local/Stallhouse/boxee/server/kvplayer"
kv_check_contains "at real-time priority 60" "$state" "policy=SCHED_RR
priority=60"
kv_check_contains "in the real-time I/O class" "$state" "ioclass=1"
kv_check "its envi file was sourced" grep -qx sourced /tmp/kvp_envi
kv_check_eq "the player's arguments, the media file whole" \
  "$(printf '%s\n' -f "/tmp/media/my  film.mp4")" "$(kvwm_standin_args kvplayer | tail -2)"
kv_check_eq "chrt's arguments" \
  "$(printf '%s\n' -r 60 /usr/local/Stallhouse/boxee/server/kvplayer/kvplayer -f "/tmp/media/my  film.mp4")" \
  "$(kvwm_standin_args chrt | tail -5)"
kv_check_eq "the recorded child is the player itself" "$(sed -n 's/^pid=//p' /tmp/kvplayer.state)" \
  "$(kvwm_child_named kvplayer)"
status=$(kvwm_call player_status)
t=$(echo "$status" | sed 's/^(1, \([0-9]*\))$/\1/')
kv_check "player_status: running, launched just now" \
  bash -c "[[ '$status' == '(1, '* ]] && [ $t -ge $before ] && [ $t -le $(( $(date +%s) + 1 )) ]"
kv_wait 10 kvwm_window kvplayer
kv_check "full-screen player: player task" kv_poll 10 bash -c \
  "gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.player_is_visible | grep -qx '(1,)'"

# preview: the player is told, Boxee's task is asked for (no Boxee here).
kvwm_call player_visible -- 2 >/dev/null
kv_check "the player is told preview_size 2" kv_poll 10 bash -c "grep -A1 -x preview_size /tmp/standins.log | grep -qx 2"
kv_check "player_is_visible is 2 in preview" kv_poll 10 bash -c \
  "gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.player_is_visible | grep -qx '(2,)'"
boxee_tries() { grep -cx " name: boxee" /tmp/kvwm.log; }
n1=$(boxee_tries)
t0=$(date +%s%N)
kv_check "Boxee that cannot start is tried again" kv_poll 20 bash -c "[ \$(grep -cx ' name: boxee' /tmp/kvwm.log) -ge $((n1 + 2)) ]"
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
n2=$(boxee_tries)
kv_log "Boxee start attempts in $ms ms: $((n2 - n1))"
kv_check "at most once a second" test $((n2 - n1)) -le $(( ms / 1000 + 2 ))
kvwm_call player_visible -- 1 >/dev/null
kv_check "preview_size 1 for full screen" kv_poll 10 bash -c "grep -A1 -x preview_size /tmp/standins.log | grep -qx 1"
# hide: the player is told 0 and Boxee's task asked for; the player (its
# exit code unread) keeps running.
kvwm_settle
kvwm_log_mark
kvwm_call player_visible -- 0 >/dev/null
kv_check "the player is told preview_size 0" kv_poll 10 bash -c "grep -A1 -x preview_size /tmp/standins.log | grep -qx 0"
kv_check "hiding asks for Boxee's task" kv_poll 10 kvwm_log_since_has "Ready to switch window (task id=1)"
kv_check "player_is_visible is 0 when hidden" kv_poll 10 bash -c \
  "gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.player_is_visible | grep -qx '(0,)'"
kv_check "the hidden player still runs" kv_alive "$(kvwm_child_named kvplayer)"
kvwm_call player_visible -- 9 >/dev/null

# exit code: set, read once (the player is stopped), then -3.
player=$(kvwm_child_named kvplayer)
kvwm_call player_exit_code_set -- 5 >/dev/null
kv_check_eq "the stored exit code" "(5,)" "$(kvwm_call player_exit_code_get)"
kv_check "reading it stopped the player" kv_poll 5 bash -c "! kill -0 $player 2>/dev/null"
kv_check_eq "then -3" "(-3,)" "$(kvwm_call player_exit_code_get)"
kv_check_eq "no player on record" "(0," "$(kvwm_call player_status | cut -d' ' -f1)"
kvwm_settle

# ---- Players asked for back to back: each start ends the one before it,
# and the switch that follows an old player's end never ends a newer one.
# So the last one asked for plays, and reads as a running player.
# last_player_plays <file>: the one recorded player runs with that file.
last_player_plays() {
  local pid
  pid=$(kvwm_child_named kvplayer) || return 1
  [ "$(kvwm_call childlist | grep -o '[0-9]* kvplayer' | wc -l)" = 1 ] || return 1
  kv_alive "$pid" && tr '\0' '\n' < "/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "$1"
}
no_player() { ! kvwm_call childlist | grep -q kvplayer; }
for n in 5 10; do
  for round in 1 2 3; do
    for i in $(seq "$n"); do
      kvwm_call execute -- "kvplayer -f /tmp/media/burst$n-$round-$i.mp4" >/dev/null
    done
    last=/tmp/media/burst$n-$round-$n.mp4
    kv_wait 20 last_player_plays "$last"
    kvwm_settle
    kv_check "$n players back to back, round $round: the last one plays once all switches are over" \
      last_player_plays "$last"
    kv_check_eq "$n players back to back, round $round: player_status says it runs" "(1," \
      "$(kvwm_call player_status | cut -d' ' -f1)"
    kv_check_eq "$n players back to back, round $round: its exit code says launched" "(-2,)" \
      "$(kvwm_call player_exit_code_get)"
    kv_wait 10 no_player
    kvwm_settle
  done
done

# ---- Boxee's heartbeat raises its recorded child to real time.
kvwm_add 0 Boxee /i "" 'fakewin --name boxee; true' >/dev/null
kvwm_call execute -- boxee >/dev/null
kv_wait 10 kvwm_child_named boxee
boxee=$(kvwm_child_named boxee)
kv_check "Boxee stays normal before its first heartbeat" bash -c "chrt -p $boxee | grep -q SCHED_OTHER"
beat=$(date +%s)
kvwm_call boxee_busy >/dev/null
kv_check "boxee_busy is logged" kvwm_log_has "kvwm_obj_boxee_busy: "
kv_check "the watchdog gives Boxee real time within 5 s" kv_poll 8 bash -c \
  "chrt -p $boxee | grep -q 'SCHED_RR|SCHED_RESET_ON_FORK' && chrt -p $boxee | grep -q 'priority: 50'"
kv_check "and says so" kvwm_log_has "[KVWM] Set boxee priority to realtime: $boxee"
# Without a heartbeat for 36 s the watchdog (every 5 s) restores normal
# scheduling.
kv_check "normal scheduling once the heartbeat is 36 s old" kv_poll 60 bash -c \
  "chrt -p $boxee | grep -q SCHED_OTHER"
kv_check "not before" test $(( $(date +%s) - beat )) -ge 36
kv_check "and says so" kvwm_log_has "[KVWM] Set boxee priority to normal: $boxee"

# ---- The shutdown alarm kills the named process and asks for the launcher.
bash -c 'exec -a victim sleep 600' &
victim=$!
kvwm_call check_shutdown -- 3000 victim >/dev/null
kvwm_call check_shutdown -- 0 "" >/dev/null
sleep 4.5
kv_check "a cancelled alarm kills nothing" kv_alive "$victim"
# 999 ms arm a 1 s alarm: seen within 5 s, and not in its first half
# second.  SEEN_AT is a time at which the line was there: an alarm armed
# after T0 fires 999 ms later at the earliest, so a line seen earlier than
# 500 ms after T0 is early however busy the machine is.
fired() { kvwm_log_has "!! SIGALRM switch to Kvlumbra" || return 1; SEEN_AT=$(date +%s%N); }
T0=$(date +%s%N)
kvwm_call check_shutdown -- 999 "" >/dev/null
SEEN_AT=$T0
kv_check "the alarm fires" kv_poll 5 fired
kv_check "after 1 s (not in its first 0.5 s)" test $(( (SEEN_AT - T0) / 1000000 )) -ge 500
victim_gone() { ! kv_alive "$victim"; }
kv_check "the stored name is killed" kv_poll 5 victim_gone
wait "$victim" 2>/dev/null

# ---- An alarm armed right after the previous one fired still ends its
# process: the switch that the first one's expiry asks for cancels only an
# alarm armed before it.
bash -c 'exec -a firstnap sleep 600' &
first=$!
bash -c 'exec -a secondnap sleep 600' &
second=$!
gone() { ! kv_alive "$1"; }
fired=$(grep -c "!! SIGALRM switch to Kvlumbra" /tmp/kvwm.log)
kvwm_call check_shutdown -- 100 firstnap >/dev/null
kv_wait 10 bash -c "[ \$(grep -c '!! SIGALRM switch to Kvlumbra' /tmp/kvwm.log) -gt $fired ]"
kvwm_call check_shutdown -- 100 secondnap >/dev/null
kv_check "the first alarm ends its process" kv_poll 10 gone "$first"
kv_check "an alarm armed as the first one fired ends its process too" kv_poll 10 gone "$second"
kill "$first" "$second" 2>/dev/null
wait "$first" "$second" 2>/dev/null

kv_check "kvwm still runs" kvwm_alive
kv_done
