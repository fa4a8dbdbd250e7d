#!/bin/bash
# The sandbox itself: private /tmp and app root, writable /etc, stand-ins on
# PATH, dangerous commands stubbed, a private X server and session bus.
. "$KV_SRC/tests/system/lib.sh"

kv_check "private /tmp is empty but for our files" test -z "$(ls -A /tmp | grep -v -e '^home$' -e '^xdg$' -e '^kvpath$')"
kv_check "app root is a private tmpfs" sh -c 'findmnt -n -o FSTYPE /usr/local/Stallhouse | grep -q tmpfs'
kv_check "/etc/nas.conf can be written" sh -c 'echo x > /etc/nas.conf'
kv_check "/usr/etc can be written" sh -c 'echo x > /usr/etc/wallpaper.conf'
kv_check "virtual mouse device is a FIFO" test -p /sys/devices/platform/ghostptr/ptrstep
kv_check "launcher start script installed" test -x "$KV_ROOT/kvlumbra/bin/open_kvlumbra"
kv_check "fakewin on PATH" sh -c 'command -v fakewin | grep -q ^/tmp/kvpath/'
poweroff now
kv_check "poweroff is stubbed" grep -qx poweroff /tmp/standins.log

kv_start_x 1280x720
kv_start_bus
kv_check "X answers" xdpyinfo
kv_check "bus answers" dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames

# The virtual mouse's stand-in moves the pointer by each step written to
# the device, until the screen's edge; a line that is not a step moves
# nothing.
STEP=/sys/devices/platform/ghostptr/ptrstep
xdotool mousemove 100 100
kv_wait 5 kv_pointer_at 100 100
echo "30 -40 0 0" > $STEP
kv_check "a step moves the pointer" kv_poll 5 kv_pointer_at 130 60
printf '12 12\n5000 0 0 0\n' > $STEP
kv_check "the screen's edge stops it" kv_poll 5 kv_pointer_at 1279 60
kv_check "a short line is refused" grep -qxF "ghostptr: bad line [12 12]" /tmp/ghostptr.log

fakewin --name "Sample App" --pid 4242 > /tmp/fakewin.log 2>&1 &
kv_wait 10 xdotool search --name "^Sample App$"
wid=$(xdotool search --name "^Sample App$" | head -1)
kv_check_contains "fakewin sets _NET_WM_PID" "$(xprop -id "$wid" _NET_WM_PID)" "= 4242"
kv_check_contains "fakewin sets _NET_WM_NAME" "$(xprop -id "$wid" _NET_WM_NAME)" '"Sample App"'
kv_done
