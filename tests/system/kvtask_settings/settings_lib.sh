# Shared steps of the settings-panel tests: the launcher started by kvwm on
# a few tiles, keys sent to its home and settings windows, its log read.
# Sourced after lib.sh and kvtask_input/input_lib.sh.

# The settings window: a mapped full-screen launcher window other than the
# home window.
settings_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^kvtask$' 2>/dev/null); do
    [ "$w" = "$LUMBRA" ] && continue
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Width: 1920'; then echo "$w"; return 0; fi
  done
  return 1
}

# spress <keysym> <expected focus name>: like press, in the settings window.
spress() {
  local before
  before=$(log_lines)
  skey "$1" || { kv_fail "$1 focuses $2" "no settings window"; return; }
  if kv_poll 20 sh -c "tail -n +$((before + 1)) '$KVTASK_LOG' | grep -qx -- '$2'"; then
    kv_pass "$1 focuses $2"
  else
    kv_fail "$1 focuses $2" "log after the key: $(tail -n +$((before + 1)) "$KVTASK_LOG" | tr '\n' '|')"
  fi
}

skey() { kv_id "${SETTINGS-}" || return; xdotool key --window "$SETTINGS" "$1"; }

# Opens the settings panel from the first tile: Up to the tabs, Up to the
# settings button, Return.
open_settings() {
  press Up filter_0
  press Up lumbrasetting
  key Return
  kv_wait 10 settings_window >/dev/null || kv_done
  SETTINGS=$(settings_window)
}

# watch_reader <program>: the settings program <program> (in webman/) logs
# each run to /tmp/reader_runs once it has printed its reply: "<ms> <act>",
# ms being the time of day in milliseconds.
watch_reader() {
  local cgi=$KV_WEBMAN/$1
  mv "$cgi" "$cgi.real"
  cat > "$cgi" <<EOS
#!/bin/bash
rc=0
"$cgi.real" "\$@" || rc=\$?
echo "\$(( \$(date +%s%N) / 1000000 )) \$2" >> /tmp/reader_runs
exit \$rc
EOS
  chmod +x "$cgi"
}

# page_read <act>: waits until a page has run its program with that act
# after the mark (reader_mark), then until the page's selections are due
# (they follow the read by 100 and 200 ms).
reader_mark() { READER_MARK=$(cat /tmp/reader_runs 2>/dev/null | wc -l); }
reader_ran() { tail -n +$((READER_MARK + 1)) /tmp/reader_runs 2>/dev/null | grep -q " $1\$"; }
page_read() {
  local at
  kv_wait 10 reader_ran "$1" || return 1
  at=$(tail -n +$((READER_MARK + 1)) /tmp/reader_runs | awk -v a="$1" '$2 == a {t = $1} END {print t}')
  kv_wait 5 sh -c "[ \$(( \$(date +%s%N) / 1000000 )) -ge $((at + 300)) ]"
}

# screensaver_home <screen_type>: the launcher on two tiles with that
# screensaver after the shortest idle time (60 s), its home window in front;
# HOME_WINDOWS counts the launcher windows then shown.
screensaver_home() {
  mkdir -p "$KV_APPCONF"
  printf 'screen_type = %s\nscreen_time = 60\n' "$1" > "$KV_APPCONF/screensaver"
  local i
  for i in 0 1; do reg_tile "$i" "T$i" "sleep 1"; done
  start_launcher
  xdotool windowactivate "$LUMBRA" 2>/dev/null || true
  HOME_WINDOWS=$(xdotool search --onlyvisible --name '^kvtask$' | wc -l)
}
