#!/bin/bash
# The settings panel is on screen before a page's program runs: the first
# opening after a launcher start shows the panel (backgrounds, menu, the
# focus on "general") while a slow general.cgi is still answering, not a
# black window; the general page's switches appear once it has answered,
# and its program runs once for that opening.
# general.cgi is held by a gate: while /tmp/general_hold exists, its
# get_general_info act notes its pid in /tmp/general_held and waits for the
# file to go (at most HOLD_S seconds), so the screenshot is taken while the
# program provably still runs.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_input/input_lib.sh"
. "$KV_SRC/tests/system/kvtask_settings/settings_lib.sh"
. "$KV_SRC/tests/system/screen_lib.sh"

HOLD_S=$(( 60 * ${KV_TIME_SCALE:-1} ))
CGI=$KV_WEBMAN/general.cgi

start_session
for i in 0 1 2 3; do reg_tile "$i" "T$i" "sleep 1"; done
mv "$CGI" "$CGI.real"
cat > "$CGI" <<EOS
#!/bin/bash
if [ "\${2:-}" = get_general_info ]; then
  echo run >> /tmp/general_runs
  if [ -e /tmp/general_hold ]; then
    echo \$\$ > /tmp/general_held.new && mv /tmp/general_held.new /tmp/general_held
    end=\$(( SECONDS + $HOLD_S ))
    while [ -e /tmp/general_hold ] && [ \$SECONDS -lt \$end ]; do sleep 0.05; done
  fi
fi
exec "$CGI.real" "\$@"
EOS
chmod +x "$CGI"
start_launcher
touch /tmp/general_hold
press Up filter_0
press Up lumbrasetting
key Return
kv_wait 20 test -s /tmp/general_held || kv_done
HELD=$(cat /tmp/general_held)

# The launcher waits for the held program, so the screen cannot change
# before the release.  The launcher gives a reading program 15 s: the
# release follows the screenshot at once, the checks come after it.
kv_shot /tmp/held.png
SETTINGS=$(settings_window)
kv_check "general.cgi still running when the screenshot was taken" kv_alive "$HELD"
rm -f /tmp/general_hold
kv_check "the settings window was on screen then" test -n "$SETTINGS"
[ -n "${KV_OUT:-}" ] && cp /tmp/held.png "$KV_OUT/settings_held.png"
ACCENT="56 214 255"
MENU=440x200+0+650        # menu column between its last item and Exit
PAGE=1400x100+500+100     # page area, where the first row goes
SWITCHES=100x800+1735+100 # the column of the general page's switches
# drawn <geometry>: nine tenths of the region's pixels are not black.
drawn() {
  local w=${1%%x*} h=${1#*x}
  h=${h%%+*}
  [ "$(kv_count_not_near /tmp/held.png "$1" 0 0 0 8)" -gt $(( w * h * 9 / 10 )) ]
}
kv_check "the menu column is drawn, not black" drawn $MENU
kv_check "the page area's background is drawn, not black" drawn $PAGE
kv_check "the menu focus marks general" \
  test "$(kv_count_near /tmp/held.png 450x90+0+0 $ACCENT 30)" -gt 300

# Released: the switches of the general page appear, on (with the
# focus-coloured dot) as general.cgi said.
kv_wait 20 sh -c "! kill -0 $HELD 2>/dev/null"
kv_wait 10 settings_window >/dev/null || kv_done
SETTINGS=$(settings_window)
switches_shown() {
  kv_shot /tmp/filled.png && [ "$(kv_count_near /tmp/filled.png $SWITCHES $ACCENT 30)" -gt 3000 ]
}
kv_check "the general page's switches appear once general.cgi answered" \
  kv_poll_screen 20 switches_shown
[ -n "${KV_OUT:-}" ] && cp /tmp/filled.png "$KV_OUT/settings_filled.png"
spress Right chk_nqm
spress Left general
kv_check_eq "general.cgi ran once for the opening" 1 "$(wc -l < /tmp/general_runs)"
kv_check "launcher still running" launcher_alive
kv_done
