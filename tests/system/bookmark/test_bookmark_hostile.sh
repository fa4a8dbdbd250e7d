#!/bin/bash
# bookmark page against what older versions stored and what runs beside it:
# descriptions magick would read as file-name templates, a bookmark whose
# name is not UTF-8, position changes and other adds while a screenshot is
# taken, and a kill at the order file's rename.
. "$KV_SRC/tests/system/bookmark/bookmark_lib.sh"

if [ ! -e "$STOCK" ]; then
  mkdir -p "$(dirname "$STOCK")"
  convert-im6.q16 -size 313x201 xc:'#777777' "png:$STOCK"
fi
# (read from standard input: identify reads "[1]" in a name as a frame)
size_of() { identify -format '%wx%h' - < "$1" 2>/dev/null; }
# Temporary files anywhere under the app root.
temps() { find "$KV_ROOT" -name '.kvtmp-*' | sort; }

start_launcher
printf '* Boxee\n' > "$F"

# --- descriptions with what magick reads as templates: the screenshot is
# converted under the very name asked for, nothing else is written
for desc in 'p%d' 'p%03d' 'p%%' 'p[1]' '50%'; do
  n="web_$desc"
  kv_check_json_eq "add '$desc'" "$OK" "$(reply_of "$(page_req post bookmark act=add url=t.example "desc=$desc")")"
  kv_check_eq "'$desc': screenshot converted to 313x201" "313x201" "$(size_of "$D/$n.png.png")"
  kv_check "'$desc': not the stock picture" bash -c "! cmp -s '$STOCK' '$D/$n.png.png'"
  kv_check_eq "'$desc': only the tile's files" "$n.json$NL$n.png$NL$n.png.png" \
    "$(cd "$D" && ls -A | grep -F "$n" | sort)"
done
kv_check_eq "no stray pictures" "" "$(cd "$D" && ls -A | grep -v '^web_p%d\|^web_p%03d\|^web_p%%\|^web_p\[1\]\|^web_50%')"
kv_check_eq "no temporary files" "" "$(temps)"

# A converter that fails on a screenshot: reported, nothing left behind.
mkdir -p /tmp/badmagick
printf '#!/bin/sh\nfor a; do l=$a; done\necho half > "$l"\nexit 1\n' > /tmp/badmagick/magick
chmod +x /tmp/badmagick/magick
before=$(cat "$F")
out=$(PATH=/tmp/badmagick:$PATH page_req cli bookmark act=add url=bad.example desc=Bad)
kv_check_json_eq "failed conversion is not a success" \
  '{"success":false,"error_code":5402,"error_msg":"The description/URL already exists."}' "$(reply_of "$out")"
kv_check_eq "failed conversion: no tile files" "" "$(cd "$D" && ls -A | grep '^web_Bad')"
kv_check_eq "failed conversion: no order line" "$before" "$(cat "$F")"
kv_check_eq "failed conversion: no temporary files" "" "$(temps)"

# --- a bookmark stored by an older version under a name that is not UTF-8:
# removed by its raw bytes or by the name the position list shows
legacy() {
  printf 'old.example web_Caf\xe9\n' >> "$F"
  for f in json png png.png png.1920x1080; do cp "$STOCK" "$D/web_Caf"$'\xe9'".$f"; done
}
legacy
shown=$(jq -r '.items[] | select(.url == "old.example") | .name' <<<"$(body_of "$(page_cli position --act get_list)")")
kv_check_eq "the list shows the legacy bookmark cleaned" "Caf?" "$shown"
for how in shown raw; do
  [ $how = shown ] && d=$shown || d=$'Caf\xe9'
  [ $how = raw ] && legacy
  r0=$(restarts)
  kv_check_json_eq "remove the legacy bookmark by its $how name" "$OK" \
    "$(reply_of "$(page_cli bookmark --act remove --desc "$d")")"
  kv_check_eq "$how name: its files are gone" "" "$(cd "$D" && ls -A | grep '^web_Caf')"
  kv_check_eq "$how name: its line is gone" "0" "$(grep -c 'web_Caf' "$F")"
  kv_check_eq "$how name: restarted" "$((r0 + 1))" "$(restarts)"
done
# A file that cannot be removed (here a folder under a picture's name): no
# success.
legacy
mkdir "$D/web_Caf"$'\xe9'".png.1280x720"
kv_check_json_eq "remove that leaves a file answers no success" \
  '{"success":false,"error_code":5402,"error_msg":"The description/URL already exists."}' \
  "$(reply_of "$(page_cli bookmark --act remove --desc 'Caf?')")"
rmdir "$D/web_Caf"$'\xe9'".png.1280x720"
page_cli bookmark --act remove --desc 'Caf?' >/dev/null
kv_check_eq "legacy bookmark gone" "" "$(cd "$D" && ls -A | grep '^web_Caf')"

# --- add beside a position change: the screenshot takes 3 s; a new order
# set meanwhile is kept and the bookmark appended to it
printf '* Boxee\n* Alpha\nz.example web_Zed\n' > "$F"
echo "late 3" > /tmp/snapsite.mode
: > "$SLOG"
page_req cli bookmark act=add url=n.example desc=New > /tmp/add.out &
ADD=$!
kv_wait 10 grep -q '^snapsite.sh$' "$SLOG"
kv_check_json_eq "position set during the add" "$OK" \
  "$(reply_of "$(page_cli position --act set --posi 'Zed,*Alpha,*Boxee')")"
wait "$ADD"
kv_check_json_eq "add beside position set" "$OK" "$(reply_of "$(cat /tmp/add.out)")"
kv_check_eq "position's order kept, bookmark appended" \
  "z.example web_Zed$NL* Alpha$NL* Boxee${NL}n.example web_New" "$(cat "$F")"
rm -f /tmp/snapsite.mode

# --- six adds at once: every line kept
printf '* Boxee\n' > "$F"
pids=()
for i in 1 2 3 4 5 6; do
  page_req cli bookmark act=add "url=c$i.example" "desc=C$i" > "/tmp/add$i.out" &
  pids+=($!)
done
wait "${pids[@]}"
for i in 1 2 3 4 5 6; do
  kv_check_json_eq "concurrent add $i" "$OK" "$(reply_of "$(cat "/tmp/add$i.out")")"
done
kv_check_eq "every concurrent add kept its line" \
  "* Boxee${NL}c1.example web_C1${NL}c2.example web_C2${NL}c3.example web_C3${NL}c4.example web_C4${NL}c5.example web_C5${NL}c6.example web_C6" \
  "$(sort "$F")"

# --- killed at the rename of the order file: the old file stays whole, the
# temporary copy is removed by the next writer
before=$(cat "$F")
strace -f -qq -o /dev/null -e trace=rename -e inject=rename:signal=KILL \
  "$KV_WEBMAN/bookmark.cgi" --act remove --desc C1 >/dev/null 2>&1
kv_check_eq "killed at the rename: order file unchanged" "$before" "$(cat "$F")"
kv_check "killed at the rename: its temporary file is left" test -n "$(temps)"
kv_check_json_eq "next remove" "$OK" "$(reply_of "$(page_cli bookmark --act remove --desc C1)")"
kv_check_eq "next remove: line gone" "0" "$(grep -c ' web_C1$' "$F")"
kv_check_eq "next writer removed the stale temporary file" "" "$(temps)"

kv_check "launcher still up" kv_alive "$FL_PID"
stop_launcher
kv_done
