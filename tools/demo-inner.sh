#!/bin/bash
# The demo inside its sandbox (see demo.sh).
. "$KV_SRC/tests/system/lib.sh"
ONCE=0
[ "${1:-}" = --once ] && ONCE=1

if [ -n "${KV_HOST_DISPLAY:-}" ] && command -v Xephyr >/dev/null; then
  n=20
  while [ -e "/tmp/.X11-unix/X$n" ] || DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; do n=$((n + 1)); done
  DISPLAY=$KV_HOST_DISPLAY XAUTHORITY=${KV_HOST_XAUTH:-} \
    Xephyr ":$n" -screen 1920x1080 -resizeable -title "Korvane Lumbra" >/tmp/xephyr.log 2>&1 &
  export DISPLAY=":$n"
  kv_wait 20 xdpyinfo || exit 1
  kv_start_ghostptr
  export KVWM_OUTPUT=default
else
  kv_start_x 1920x1080
fi
kv_start_bus
# The appliance's display-mode service (played by a stand-in).
if command -v displaymoded >/dev/null; then displaymoded >>/tmp/displaymoded.log 2>&1 & fi

if [ -x "$KV_SRC/tools/sample_apps.sh" ]; then
  "$KV_SRC/tools/sample_apps.sh" /
fi

echo "demo: starting kvwm"
kv_start_kvwm
if [ -x "$KV_SERVER/kvregister" ]; then
  echo "demo: registering the sample apps"
  "$KV_SERVER/kvregister" >/tmp/kvregister.log 2>&1 || true
  # The launcher reads its tiles at its own start: restart it now that the
  # registry is filled (kvwm starts it again at once).
  kv_signal() { for p in $(pidof "$1"); do kill -"$2" "$p"; done; }
  # The flag of the launcher killed here must not stand for the new one.
  rm -f /tmp/kvlumbra_ready
  kv_signal kvtask KILL || true
fi

# The launcher sets its ready flag just before its windows first draw: wait
# for the flag, then for the screen to be more than black.
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert-im6.q16 xwd:- "$1"; }
drawn() {
  shot /tmp/demo_home.png &&
    [ "$(convert-im6.q16 /tmp/demo_home.png -colorspace gray -format '%[fx:maxima]' info: 2>/dev/null)" != 0 ]
}
if kv_poll 120 test -e /tmp/kvlumbra_ready; then
  kv_poll 60 drawn || echo "demo: the screen stayed black"
  cp /tmp/demo_home.png "$KV_OUT/home.png"
  echo "demo: home screen saved to demo-out/home.png"
else
  echo "demo: the launcher did not become ready; logs:"
  tail -n 30 /tmp/kvwm.log /tmp/kvtask.log 2>/dev/null
  [ "$ONCE" = 1 ] && exit 1
fi
[ "$ONCE" = 1 ] && exit 0
echo "demo: running (DISPLAY=$DISPLAY inside the sandbox); press Ctrl-C to stop"
while sleep 3600; do :; done
