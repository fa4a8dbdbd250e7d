#!/bin/bash
# A tile started with Return comes in front through the pointer alone, as
# on the appliance: the launcher parks the pointer in the middle of the
# screen through the virtual mouse (played by ghostptr), the app's window
# maps under it and kvwm's focus follows the pointer into it.  Nothing here
# activates a window by hand.  Going home (the app ends, or the go-home
# request kills the browser) brings the launcher back the same way: the
# black window under the app is hidden and the pointer goes to the right
# edge.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_watcher/watcher_lib.sh"

# The browser of web tiles: a fakewin under the process name that the
# go-home request kills.
ln -s "$(command -v fakewin)" /tmp/kvpath/chrome

start_session

# The launcher's windows that show (the home window, the black ones).
shown() { xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null | sort; }
shown_is() { [ "$(shown)" = "$1" ]; }
app_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$APP_WIN" ]; }

# go_home <how>: "quit" ends the app's process; "request" asks the launcher
# to go home (AC/runapp "Korvane Lumbra"), which kills the browser.
go_home() {
  case $1 in
    quit) kill "$(pgrep -x "$2")" ;;
    request)
      echo "Korvane Lumbra" > "$KV_APPCONF/runapp"
      kill -HUP "$KVTASK_PID" ;;
  esac
}

# order | tile | window title | process | published as | going home
CASES=(
  "0|Pointer App|Pointer App|fakewin|Pointer App|quit"
  "1|web_News|News - Chromium|chrome|Web News|request"
)
for c in "${CASES[@]}"; do
  IFS='|' read -r order tile title proc shown_as how <<< "$c"
  reg_tile "$order" "$tile" "$proc --name '$title' --size \${RESOLUTION_W}x\${RESOLUTION_H}"
done
for c in "${CASES[@]}"; do
  IFS='|' read -r order tile title proc shown_as how <<< "$c"
  restart_launcher
  LUMBRA=$(home_window) || { kv_fail "$tile: home window"; continue; }
  # The launcher parks the pointer on the right edge when it is in front.
  kv_wait 10 kv_pointer_at 1919 540 && kv_pass "$tile: pointer on the right edge at home"
  HOME_SHOWN=$(shown)
  log_mark

  # The first tile has the focus at start.
  for _ in $(seq "$order"); do press Right "$tile"; done
  key Return
  kv_wait 15 topwindow_is "$shown_as" && kv_pass "$tile: started with Return, in front as $shown_as"
  APP_WIN=$(xdotool search --name "^$title\$" | head -1)
  kv_check "$tile: its window is the active one" app_is_active
  kv_check "$tile: the pointer in the middle of the screen" kv_pointer_at 960 540
  # The loading window goes after its 2 s; the black window stays under
  # the app while it is in front.
  kv_wait 10 sh -c "[ \$(xdotool search --onlyvisible --name '^kvtask\$' | wc -l) = $(( $(echo "$HOME_SHOWN" | wc -l) + 1 )) ]" &&
    kv_pass "$tile: a black window under the app"

  go_home "$how" "$proc"
  kv_wait 15 topwindow_is "Korvane Lumbra" && kv_pass "$tile: home again ($how)"
  kv_wait 10 shown_is "$HOME_SHOWN" && kv_pass "$tile: black windows hidden"
  kv_check "$tile: pointer back on the right edge" kv_poll 10 kv_pointer_at 1919 540
  kv_check "$tile: the launcher saw the app" log_has "Top window is $title (pid="
  kv_check "$tile: no give-up of the black window" sh -c "! tail -n +$((LOG_MARK + 1)) '$KVTASK_LOG' | grep -q 'over 80 sec to hide black'"
done

kv_check "launcher still running" launcher_alive
kv_done
