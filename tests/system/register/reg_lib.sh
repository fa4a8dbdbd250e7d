# Helpers of the kvregister system tests (sourced after lib.sh).

IM=/usr/bin/convert-im6.q16
KV_LR=$KV_ROOT/kvlumbra
ORDER=$KV_APPCONF/app_order

# reg_no_launcher: kvwm starts the launcher through open_kvlumbra as soon as
# it is up; these tests want kvwm alone, so the script only waits.
reg_no_launcher() {
  mkdir -p "$KV_LR/bin"
  printf '#!/bin/sh\nexec sleep 100000\n' > "$KV_LR/bin/open_kvlumbra"
  chmod +x "$KV_LR/bin/open_kvlumbra"
}

# reg_picture <path> <WxH> <colour>
reg_picture() {
  mkdir -p "$(dirname "$1")"
  "$IM" -size "$2" "xc:$3" "$1"
}

# reg_descriptor <package> <file> <name> <show JSON value> [extra members]
# writes <root>/<package>/kvlumbra/<file> with its icon <name>.png beside it.
reg_descriptor() {
  local dir=$KV_ROOT/$1/kvlumbra
  mkdir -p "$dir"
  printf '{\n  "app": {\n    "name": "%s",\n    "icon": "%s",\n    "exec": "fakewin --name %s",\n    "desc": "The %s app",\n    "show": %s%s\n  }\n}\n' \
    "$3" "$dir/$3.png" "$3" "$3" "$4" "${5:-}" > "$dir/$2"
}

# reg_placeholder_picture: the placeholder tile's picture, when the build
# did not install one.
reg_placeholder_picture() {
  [ -f "$KV_LR/server/image/add.png" ] || reg_picture "$KV_LR/server/image/add.png" 313x201 gray50
}

# reg_list <method> <column>: one column (1-9) of kvwm's list reply, one
# value a line.
reg_list() {
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM "com.korvane.kvwm.$1" |
    awk -v want="$2" '
      /^   string "/ { col++; sub(/^   string "/, "") }
      col == want { if ($0 == "\"") next; sub(/"$/, ""); print }'
}

reg_num() {
  dbus-send --session --print-reply --dest=com.korvane.kvwm /KvWM com.korvane.kvwm.kvtask_num |
    awk '/int32/ { print $2 }'
}

# reg_size <picture>: "WxH"
reg_size() { identify-im6.q16 -format '%wx%h' "$1" 2>/dev/null; }

# reg_alpha <picture> <x> <y>: opacity of one pixel, 0 (transparent) to 1
reg_alpha() { "$IM" "$1" -format "%[fx:p{$2,$3}.a]" info: 2>/dev/null; }

# reg_corners <picture>: opacity of the four corners and the middle
reg_corners() {
  local s w h
  s=$(reg_size "$1"); w=${s%x*}; h=${s#*x}
  echo "$(reg_alpha "$1" 0 0) $(reg_alpha "$1" $((w - 1)) 0) $(reg_alpha "$1" 0 $((h - 1))) $(reg_alpha "$1" $((w - 1)) $((h - 1))) $(reg_alpha "$1" $((w / 2)) $((h / 2)))"
}

# reg_magick_runs: how many times the magick stand-in ran so far
reg_magick_runs() { grep -cx magick /tmp/standins.log 2>/dev/null || true; }

# reg_run <log>: runs the installed kvregister, prints its exit status
reg_run() {
  local rc=0
  "$KV_SERVER/kvregister" > "$1" 2>&1 || rc=$?
  echo "$rc"
}
