#!/bin/bash
# Starting registered tiles through execute, the switch words, the task
# switch's raise/hide/kill by window name, focus and key_press.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvwm/kvwm_lib.sh"

kvwm_start_all

# ---- A registered tile: its envi file is sourced, then its exec line runs.
mkdir -p "/tmp/it's apps"
envi="/tmp/it's apps/env file.sh"
echo 'export MARK="from envi"' > "$envi"
kvwm_add 0 "Marker App" /i "$envi" 'echo "$MARK" > /tmp/app_ran; exec fakewin --name appwin --pos 700,0' >/dev/null
kvwm_settle
kvwm_log_mark
kvwm_call execute -- "marker APP --extra" >/dev/null
kv_check "the tile's exec ran after its envi" kv_poll 10 grep -qx "from envi" /tmp/app_ran
kv_check "its window came up" kv_poll 10 kvwm_window appwin
kv_check "the starter child is dropped once its shell ended" \
  kv_poll 10 bash -c "! gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.childlist | grep -q 'marker APP'"
kv_check "the dead starter's handling chooses the launcher task" \
  kv_poll 10 kvwm_log_since_has "after child dead: task = 0 (boxee=0, player=0)"
kv_check "and asks for it" kv_poll 10 kvwm_log_since_has "Ready to switch window (task id=0)"
top=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*, //; s/.*# //')
kv_check_eq "the app stays above the launcher" "$(printf '0x%x' "$(kvwm_window appwin)")" "$top"

# A text naming no tile starts nothing; "mplayer" alone starts nothing.
n_before=$(pgrep -c -f fakewin)
kvwm_log_mark
kvwm_call execute -- "mplayer" >/dev/null
kvwm_call execute -- "no such tile" >/dev/null
kv_wait 10 kvwm_log_since_has "[no such tile]"   # its starter has ended
kv_check_eq "nothing started for unknown texts" "$n_before" "$(pgrep -c -f fakewin)"
kv_check "no mplayer child" bash -c "! gdbus call --session --dest com.korvane.kvwm --object-path /KvWM --method com.korvane.kvwm.childlist | grep -q mplayer"
kv_check "kvwm still runs" kvwm_alive

# ---- switch words (the X thread logs the task it got).  Each word waits
# for its own message; "freedom" asks for nothing, so right after it FREE's
# message is the only one.
kvwm_settle
kvwm_log_mark
kvwm_call switch -- kvtaskXYZ >/dev/null
kv_check "a word beginning with kvtask selects task 0" kv_poll 10 kvwm_log_since_has "Ready to switch window (task id=0)"
kvwm_settle
kvwm_log_mark
kvwm_call switch -- freedom >/dev/null
kvwm_call switch -- FREE >/dev/null
kv_check "FREE selects task 3" kv_poll 10 kvwm_log_since_has "Ready to switch window (task id=3)"
kv_check_eq "a longer word beginning with free selects nothing" 3 "$(kvwm_switches_since | tr '\n' ' ' | sed 's/ $//')"

# ---- player task: a visible Boxee window is hidden, the player raised.
kvwm_call switch -- Player >/dev/null
kv_wait 10 kvwm_log_has "Ready to switch window (task id=2)"
fakewin --name kvplayer >/dev/null 2>&1 &
player=$!
kv_wait 10 kvwm_window kvplayer
fakewin --name boxee >/dev/null 2>&1 &
boxee=$!
kv_wait 10 kvwm_window boxee
boxee_win=$(kvwm_window boxee)
kv_check "Boxee's window is hidden" kv_poll 10 bash -c \
  "xwininfo -id $boxee_win | grep -q 'Map State: IsUnviewable'"
player_on_top() {
  [ "$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*, //; s/.*# //')" = "$(printf '0x%x' "$(kvwm_window kvplayer)")" ]
}
kv_check "the player is on top" kv_poll 10 player_on_top
player_shown() { [ "$(kvwm_call player_is_visible)" = "(1,)" ]; }
kv_check "player_is_visible" kv_poll 10 player_shown

# Back to the launcher: the processes of the Boxee and player windows die.
kvwm_call switch -- kvtask >/dev/null
kv_check "Boxee's window process was killed" kv_poll 10 bash -c "! kill -0 $boxee 2>/dev/null"
kv_check "the player's window process was killed" kv_poll 10 bash -c "! kill -0 $player 2>/dev/null"
kv_check "the launcher stays" kv_alive "$(kvwm_child_named kvtask)"

# ---- focus and keys: the top client gets the focus on a free switch, and
# key_press types into it; the launcher's window never gets the focus.
fakewin --name keys --pos 700,300 --keylog /tmp/keys.log >/dev/null 2>&1 &
kv_wait 10 kvwm_window keys
kvwm_call switch -- free >/dev/null
kv_wait 10 bash -c "[ \"\$(xdotool getwindowfocus)\" = \"$(kvwm_window keys)\" ]"
kvwm_call key_press -- 4 >/dev/null
kvwm_call key_press -- 7 >/dev/null
kvwm_call key_press -- 8 >/dev/null
kv_check "key_press sends Return and Page_Down" kv_poll 10 bash -c \
  '[ "$(tr "\n" " " < /tmp/keys.log)" = "Return Next " ]'
kv_check "key_press 8 is refused" kvwm_log_has "[KVWM] ERROR: not found key id in kvwm_key_press"
# The pointer entering the launcher's window does not focus it.
launcher_win=$(kvwm_window kvtask)
xdotool mousemove 100 100
kv_check "the pointer over the launcher reached it" kv_poll 10 bash -c \
  "[ \"\$(xdotool getmouselocation --shell | sed -n s/WINDOW=//p)\" = $launcher_win ]"
kv_check "focus is never given to the launcher" bash -c "[ \"\$(xdotool getwindowfocus)\" != $launcher_win ]"
kv_log "focus requests for the launcher: $(grep -c "kvwm_set_input_focus.*win=$launcher_win " /tmp/kvwm.log)"
kv_check "every focus request for it was declined" bash -c "awk -v w='win=$launcher_win ' '
  index(\$0, \"kvwm_set_input_focus\") && index(\$0, w) {want = 1; next}
  want && /Ignore setting/ {want = 0; next}
  want {bad = 1}
  END {exit bad || want}' /tmp/kvwm.log"

kv_check "kvwm still runs" kvwm_alive
kv_done
