#!/bin/bash
# Start-up of the launcher: flag files, the start-up app on its own SIGTERM,
# the reload flag, the YouTube mode, the catalogue, the audio device and the
# volume, and the start requests on SIGTERM and SIGHUP.
. "$KV_SRC/tests/system/lib.sh"
. "$KV_SRC/tests/system/kvtask_home/home_lib.sh"
AC=$KV_APPCONF

touch /tmp/kvlumbra_reload_itself  # the launcher kvwm starts first sends no SIGTERM
start_session
for i in $(seq 0 11); do reg_tile "$i" "T$i"; done
reg_tile 12 YouTube
reg_tile 13 web_News
for i in $(seq 14 23); do reg_tile "$i" "T$i"; done

# The launcher kvwm started must be through its own start-up before the
# stand-ins below change under it.
kv_wait 90 test -e /tmp/kvlumbra_ready

# ---- a first start: start-up app, language, audio, volume, flags
echo YouTube > "$AC/startup"
printf 'display_lang = de-DE\n' > "$AC/language"
rm -f "$AC/audio" /tmp/kvlumbra_reload_itself /tmp/kvlumbra_youtube
echo "Korvane Lumbra" > /tmp/topwindow
: > /tmp/standins.log
# A start-up sound player that never ends: the launcher goes on without it.
printf '#!/bin/sh\necho "$*" >> /tmp/ffplay.log\necho $$ > /tmp/ffplay.pid\nexec sleep 300\n' > /tmp/kvpath/ffplay
chmod +x /tmp/kvpath/ffplay
log_mark
T0=$(date +%s)
restart_launcher
# (well below the player's 300 s in every build)
bound=$(( 60 * ${KV_TIME_SCALE:-1} )); [ "$bound" -gt 240 ] && bound=240
kv_check "start-up not held up by the sound player" test $(( $(date +%s) - T0 )) -lt "$bound"
kv_check_eq "sound player arguments" "-f alsa xxx.mp3" "$(cat /tmp/ffplay.log 2>/dev/null)"
kv_check "sound player ended by the launcher" sh -c '! kill -0 "$(cat /tmp/ffplay.pid)" 2>/dev/null'
rm -f /tmp/kvpath/ffplay
kv_check "ready flag after start-up" test -e /tmp/kvlumbra_ready
kv_check "installed catalogue is the de-DE one" \
  cmp -s "$AC/locale/de-DE.mo" "$KV_SERVER/kvtask/locale/en/LC_MESSAGES/lang.mo"
kv_check "language line printed" log_has "Kvlumbra: display lang = de-DE, keyboard layout = us"
kv_check_eq "audio file created" "HDMI" "$(cat "$AC/audio")"
kv_check "audio.cgi set to the device" grep -qzF $'audio.cgi\n--act\nset\n--dev\nHDMI\n' /tmp/standins.log
kv_check "volume.cgi given the stored volume" grep -qzF $'volume.cgi\n--act\nset\n--volume\n100\n' /tmp/standins.log
kv_check "stock pictures copied" test -s "$KV_SERVER/kvtask/black.png"
kv_check "loading background made from black.png" cmp -s "$KV_SERVER/kvtask/black.png" "$KV_SERVER/kvtask/loading_bg.png"
kv_check "osd background from the first wallpaper" test -s "$KV_SERVER/kvtask/osd_background.png"
kv_wait 10 test -s "$AC/wallpaper/Korvane-01.jpg" && kv_pass "wallpapers copied"
kv_wait 10 started YouTube && kv_pass "start-up app started after its SIGTERM"
kv_check "SIGTERM served" log_has "get signal is SIGTERM to startup_kvlumbra_app"
if [ -x "$KV_WEBMAN/screenmode.cgi" ]; then
  kv_wait 20 grep -q 'Content-type' "$AC/res_tmp" && kv_pass "display-mode listing written to its cache"
fi

# ---- a restart: no start-up app; the flag is consumed
rm -f "$STARTED_DIR"/*
touch /tmp/kvlumbra_reload_itself
log_mark
restart_launcher
kv_check "reload flag deleted" test ! -e /tmp/kvlumbra_reload_itself
sleep 3
kv_check "no start-up app after a restart" test ! -e "$STARTED_DIR/YouTube"
kv_check "no SIGTERM after a restart" log_lacks "SIGTERM to startup"

# ---- YouTube mode wins over the reload flag
touch /tmp/kvlumbra_reload_itself /tmp/kvlumbra_youtube
echo T3 > "$AC/startup"
log_mark
restart_launcher
kv_check_eq "runapp holds YouTube" "YouTube" "$(cat "$AC/runapp" 2>/dev/null)"
kv_wait 10 started YouTube && kv_pass "YouTube started after 1 s"
kv_check "SIGHUP served" log_has "get signal is SIGHUP to run_kvlumbra_app"
kv_check "no start-up app in YouTube mode" test ! -e "$STARTED_DIR/T3"
kv_wait 8 test ! -e "$AC/runapp" && kv_pass "runapp deleted after the SIGHUP"
rm -f /tmp/kvlumbra_youtube

# ---- start requests on signals
rm -f "$STARTED_DIR"/*
echo "Web News" > "$AC/runapp"
log_mark
kill -HUP "$KVTASK_PID"
kv_wait 10 started web_News && kv_pass "\"Web News\" starts web_News"
kv_wait 8 test ! -e "$AC/runapp" && kv_pass "runapp deleted 3 s after SIGHUP"

# The app already in front is not started again; another one in front is
# killed first.
echo "T5" > "$AC/startup"
echo "T5" > /tmp/topwindow
log_mark
kill -TERM "$KVTASK_PID"
kv_wait 10 log_has "get signal is SIGTERM" && sleep 1
kv_check "app in front not started again" test ! -e "$STARTED_DIR/T5"
cp /bin/sleep /tmp/mplayer
/tmp/mplayer 300 &
MPLAYER=$!
# Found by name only once the exec has renamed the forked shell.
kv_wait 5 grep -qx mplayer "/proc/$MPLAYER/comm"
echo "T6" > /tmp/topwindow
printf 'T7\n' > "$AC/startup"
kill -TERM "$KVTASK_PID"
kv_wait 10 started T7 && kv_pass "request served while another app is in front"
kv_wait 5 sh -c "! kill -0 $MPLAYER 2>/dev/null" && kv_pass "full-screen apps killed first"
kill -KILL "$MPLAYER" 2>/dev/null; wait "$MPLAYER" 2>/dev/null

# "Korvane Lumbra" goes home: kills, starts nothing, also after a tile line.
/tmp/mplayer 300 &
MPLAYER=$!
# Found by name only once the exec has renamed the forked shell.
kv_wait 5 grep -qx mplayer "/proc/$MPLAYER/comm"
echo "Korvane Lumbra" > /tmp/topwindow
printf 'T8\nKorvane Lumbra\n' > "$AC/startup"
kill -TERM "$KVTASK_PID"
kv_wait 10 started T8 && kv_pass "tile line served"
kv_wait 5 sh -c "! kill -0 $MPLAYER 2>/dev/null" && kv_pass "\"Korvane Lumbra\" kills the full-screen apps"
kill -KILL "$MPLAYER" 2>/dev/null; wait "$MPLAYER" 2>/dev/null

# Missing files: nothing happens, runapp is not deleted later.
rm -f "$AC/runapp"
log_mark
kill -HUP "$KVTASK_PID"
kv_wait 10 log_has "Open startup file error" && kv_pass "missing runapp reported"
echo "T9" > "$AC/startup"
rm -f /tmp/topwindow
log_mark
kill -TERM "$KVTASK_PID"
kv_wait 10 log_has "Open top file error" && kv_pass "missing topwindow reported"
kv_check "nothing started without topwindow" test ! -e "$STARTED_DIR/T9"
echo "Korvane Lumbra" > /tmp/topwindow

# SIGUSR1 / SIGUSR2: the loading window.
log_mark
kill -USR1 "$KVTASK_PID"
kv_wait 10 log_has "[MAIN] signal id = SIGUSR1 >>" && kv_pass "SIGUSR1 served"
kill -USR2 "$KVTASK_PID"
kv_wait 10 log_has "[MAIN] signal id = SIGUSR2 >>" && kv_pass "SIGUSR2 served"
kv_check "launcher alive after the requests" kv_alive "$KVTASK_PID"

# A child of the launcher that ends is reaped (no zombie stays).
zombies=$(ps -o stat= --ppid "$KVTASK_PID" | grep -c '^Z' || true)
kv_check_eq "no zombie children" 0 "$zombies"

# SIGINT stops the launcher.
log_mark
kill -INT "$KVTASK_PID"
kv_wait 10 log_has "kvtask_set_status = STATUS_STOP_UNEXPECTED" && kv_pass "SIGINT stops the main loop"
kv_wait 10 sh -c "! kill -0 $KVTASK_PID 2>/dev/null || grep -q '^State:.*Z' /proc/$KVTASK_PID/status" \
  && kv_pass "launcher ended on SIGINT"

kv_done
