#!/bin/bash
# Arrow keys move the launcher's focus along the home-screen graph (two
# pages of tiles), and the page arrows page through kvwm's list with the
# 500 ms repeat guard.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"

start_session
for i in $(seq 0 23); do reg_tile "$i" "T$i" "sleep 1"; done
start_launcher

# The first tile has the focus at start.  Along the top row and out to the
# page arrows; the arrows lead back into the row the user came from.
press Right T1
press Right T2
press Right T3
press Right forward
press Right backward
press Right T0
# Columns wrap from the bottom row to the top row.
press Down T4
press Down T8
press Down T0
# Column 0 leads left to the backward arrow; from the middle row the
# arrows come back into the middle row.
press Down T4
press Left backward
press Left forward
press Left T7
# Up into the tabs, along the tabs and the two page dots.
press Up T3
press Up filter_0
press Right filter_1
press Right filter_2
press Right page_0
press Right page_1
key Right                       # the last page's dot has no right neighbour
press Left page_0
press Up lumbrasetting
press Down filter_0
press Down T0

# Paging: the forward arrow rotates kvwm's list by one page; a second press
# within 500 ms does nothing.  The launcher takes its keys in order, so once
# a key sent after the presses has moved the focus, both presses have been
# handled.
press Right T1
press Right T2
press Right T3
press Right forward
kv_check_eq "first page before paging" T0 "$(first_name)"
xdotool key --window "$LUMBRA" --delay 0 Return Return
kv_wait 10 first_is T12
press Left T15
kv_check_eq "two presses within 500 ms page once" T12 "$(first_name)"
press Right forward

# After the guard, the same arrow pages again (24 tiles: back to the first).
# The guard's 500 ms run from the end of the paging, which no window shows:
# Return goes again until it pages, each press handled (a Left and Right
# round trip after it came back to the arrow) before the next is sent.
kv_check "after the guard the same arrow pages again" again_until forward first_is T0
kv_check_eq "and pages once" T0 "$(first_name)"

# A page dot: page 2 through kvwm's page choice.
press Up filter_0
press Right filter_1
press Right filter_2
press Right page_0
press Right page_1
key Return
kv_wait 10 first_is T12
# The relaid page links the dots down to its own first tile.
press Down T12

# Forward, then at once backward: both act (different widgets; the guard
# holds the dot's name).  Each step is seen to act before the next press.
press Left backward
press Left forward
key Return
kv_check "forward after the dot pages" kv_poll 10 first_is T0
press Right backward
key Return
kv_check "then backward at once pages back" kv_poll 10 first_is T12

kv_check "launcher still running" launcher_alive
kv_done
