#!/bin/bash
# bookmark page: web-link tiles added and removed with the stand-in launcher,
# the screenshot script stand-in (snapsite.sh, switched by
# /tmp/snapsite.mode) and the Firefox start script stand-in.
. "$KV_SRC/tests/system/bookmark/bookmark_lib.sh"
NODEV='{"success":false,"error_code":5015,"error_msg":"cannot find device"}'
NODESC='{"success":false,"error_code":5009,"error_msg":"no description"}'
EXISTS='{"success":false,"error_code":5402,"error_msg":"The description/URL already exists."}'

if [ ! -e "$STOCK" ]; then
  mkdir -p "$(dirname "$STOCK")"
  convert-im6.q16 -size 313x201 xc:'#777777' "png:$STOCK"
fi

signals() { grep -c "^kvtask [0-9]* $1\$" "$FL_LOG"; }
# Arguments of the stand-in's last run, one per line.
last_args() { awk -v n="$1" '$0 == n { out = ""; getline; out = $0; while ((getline l) > 0 && l !~ /^[a-z_]+(\.sh)?$/) out = out "\n" l; last = out } END { print last }' "$SLOG"; }
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }

# --- no launcher: 5015, nothing touched
for m in $MODES; do
  kv_check_json_eq "$m: add without launcher" "$NODEV" "$(reply_of "$(page_req $m bookmark act=add url=a.example desc=A)")"
done
kv_check "no tile folder without launcher" test ! -e "$D"
kv_check "no order file without launcher" test ! -e "$F"

start_launcher
printf '* Boxee\n' > "$F"

# --- add: order line, descriptor, pictures, screenshot, signals, restart
: > "$SLOG"
out=$(page_req cli bookmark act=add url=www.example.com desc=News)
kv_check_json_eq "add: reply" "$OK" "$(reply_of "$out")"
kv_check_eq "add: order line appended" "* Boxee${NL}www.example.com web_News" "$(cat "$F")"
want_desc=$(jq -n --arg e "su -c \"sh /usr/local/Stallhouse/firefox/run_firefox.sh 'www.example.com' \" root" \
  '{app: {name: "web_News", icon: "/usr/local/Stallhouse/kvlumbra/kvlumbra/web_News.png",
          envi: "/usr/local/Stallhouse/firefox/CONTROL/env.sh", exec: $e,
          desc: "Your bookmark web_News", show: "true", ctrl: "chrome"}}')
kv_check_json_eq "add: descriptor" "$want_desc" "$(cat "$D/web_News.json")"
kv_check_eq "add: descriptor keys in order" '["name","icon","envi","exec","desc","show","ctrl"]' \
  "$(jq -c '.app|keys_unsorted' "$D/web_News.json")"
kv_check "add: icon is the stock picture" cmp -s "$STOCK" "$D/web_News.png"
kv_check_eq "add: screenshot converted to 313x201" "313x201" "$(size_of "$D/web_News.png.png")"
kv_check "add: raw screenshot removed" test ! -e "$D/web_News.png.tmp.png"
kv_check_eq "add: address photographed with http://" "http://www.example.com${NL}$D/web_News.png.tmp.png" \
  "$(last_args snapsite.sh)"
kv_check_eq "add: loading window shown" "1" "$(signals SIGUSR1)"
kv_check_eq "add: not hidden again" "0" "$(signals SIGUSR2)"
kv_check_eq "add: launcher restarted" "1" "$(restarts)"
kv_check_eq "add: kvwm killed" "1" "$(manager_kills)"
kv_check "add: reload flag" test -e /tmp/kvlumbra_reload_itself

# --- refusals: 5402 (or 5009), loading window hidden, nothing changed
before_order=$(cat "$F")
before_files=$(ls "$D")
refuse_case() {
  local desc=$1 want=$2 m; shift 2
  for m in $MODES; do
    local r0 u1 u2
    r0=$(restarts); u1=$(signals SIGUSR1); u2=$(signals SIGUSR2)
    kv_check_json_eq "$m: $desc" "$want" "$(reply_of "$(page_req $m bookmark "$@")")"
    kv_check_eq "$m: $desc: shown then hidden" "$((u1 + 1)) $((u2 + 1))" "$(signals SIGUSR1) $(signals SIGUSR2)"
    kv_check_eq "$m: $desc: no restart" "$r0" "$(restarts)"
  done
  kv_check_eq "$desc: order file unchanged" "$before_order" "$(cat "$F")"
  kv_check_eq "$desc: tile folder unchanged" "$before_files" "$(ls "$D")"
}
refuse_case "add of an existing bookmark" "$EXISTS" act=add url=other.example desc=News
refuse_case "no description" "$NODESC" act=add url=x.example
refuse_case "remove without description" "$NODESC" act=remove
refuse_case "blank in the address" "$EXISTS" act=add "url=x.example/a b" desc=X
refuse_case "address read as an app line" "$EXISTS" act=add "url=*" desc=X
refuse_case "comma in the description" "$EXISTS" act=add url=x.example "desc=a,b"
refuse_case "slash in the description" "$EXISTS" act=add url=x.example "desc=../../etc/x"
refuse_case "description starting with *" "$EXISTS" act=add url=x.example "desc=*Boxee"
refuse_case "line end in the description" "$EXISTS" act=add url=x.example "desc=X${NL}* Evil"
refuse_case "line end in the address" "$EXISTS" act=add "url=x.example${NL}* Evil" desc=X
refuse_case "tile name beyond 127" "$EXISTS" act=add url=x.example "desc=$(printf 'd%.0s' $(seq 124))"
refuse_case "exec line beyond 2047" "$EXISTS" act=add "url=$(printf "'%.0s" $(seq 500))" desc=X
refuse_case "remove of a comma description" "$EXISTS" act=remove "desc=a,b"
# Values that are not UTF-8 (raw bytes on the command line, %-escapes in a
# form): refused the same way, nothing written.
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | sed 's/../%&/g'; }
utf8_case() {
  local desc=$1 act=$2 url=$3 d=$4 m out
  for m in $MODES; do
    local r0
    r0=$(restarts)
    case $m in
      cli) out=$(page_cli bookmark --act "$act" --url "$url" --desc "$d") ;;
      get) out=$(page_get bookmark "act=$act&url=$(hex "$url")&desc=$(hex "$d")") ;;
      post) out=$(page_post bookmark "act=$act&url=$(hex "$url")&desc=$(hex "$d")") ;;
    esac
    kv_check_json_eq "$m: $desc" "$EXISTS" "$(reply_of "$out")"
    kv_check_eq "$m: $desc: no restart" "$r0" "$(restarts)"
  done
  kv_check_eq "$desc: order file unchanged" "$before_order" "$(cat "$F")"
  kv_check_eq "$desc: tile folder unchanged" "$before_files" "$(ls "$D")"
}
utf8_case "description not UTF-8" add x.example $'Caf\xe9'
utf8_case "description with a cut character" add x.example $'Caf\xc3'
utf8_case "address not UTF-8" add $'x.example/\xff' X
# A remove may name a bookmark stored by an older version by its raw bytes
# (test_bookmark_hostile.sh); one that does not exist is a success.
for m in $MODES; do
  r0=$(restarts)
  case $m in
    cli) out=$(page_cli bookmark --act remove --desc $'News\xff') ;;
    get) out=$(page_get bookmark "act=remove&desc=$(hex $'News\xff')") ;;
    post) out=$(page_post bookmark "act=remove&desc=$(hex $'News\xff')") ;;
  esac
  kv_check_json_eq "$m: remove of a missing description not UTF-8" "$OK" "$(reply_of "$out")"
  kv_check_eq "$m: remove of a description not UTF-8: restart" "$((r0 + 1))" "$(restarts)"
done
kv_check_eq "remove of a missing description: order file unchanged" "$before_order" "$(cat "$F")"
kv_check_eq "remove of a missing description: tile folder unchanged" "$before_files" "$(ls "$D")"
kv_check_json_eq "the page still answers" "$NODESC" "$(reply_of "$(page_req cli bookmark act=add url=x.example)")"
for m in $MODES; do
  kv_check_eq "$m: add without url is usage" "-1" "$(body_of "$(page_req $m bookmark act=add desc=X)")"
done

# --- add while only the order line exists: success, no tile made, restart
mv "$D/web_News.json" /tmp/web_News.json.saved
r0=$(restarts)
kv_check_json_eq "add with only an order line" "$OK" "$(reply_of "$(page_req get bookmark act=add url=y.example desc=News)")"
kv_check "no descriptor made" test ! -e "$D/web_News.json"
kv_check_eq "order file as it was" "$before_order" "$(cat "$F")"
kv_check_eq "restarted anyway" "$((r0 + 1))" "$(restarts)"
mv /tmp/web_News.json.saved "$D/web_News.json"

# --- screenshot failures keep the stock picture
: > "$SLOG"
echo error > /tmp/snapsite.mode
kv_check_json_eq "add with failing screenshot" "$OK" "$(reply_of "$(page_req post bookmark act=add url=https://err.example desc=Err)")"
kv_check "failing screenshot: stock picture kept" cmp -s "$STOCK" "$D/web_Err.png.png"
kv_check "failing screenshot: no raw file" test ! -e "$D/web_Err.png.tmp.png"
kv_check_eq "https address photographed as it is" "https://err.example" "$(last_args snapsite.sh | head -n 1)"
echo "late 2" > /tmp/snapsite.mode
out=$(page_req cli bookmark act=add url=late.example desc=Late debug=1)
kv_check_json_eq "add with a late screenshot" "$OK" "$(reply_of "$out")"
kv_check_eq "late screenshot converted" "313x201" "$(size_of "$D/web_Late.png.png")"
kv_check "late screenshot: no raw file" test ! -e "$D/web_Late.png.tmp.png"
kv_check_contains "retry lines" "$out" "snapsite.sh not finish (retry=1)"
kv_check "debug lines carry the build stamp" grep -Eq '^\[[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\|[0-9:]{8}\]:The json object created: ' <<<"$out"
rm -f /tmp/snapsite.mode

# --- a hostile address reaches the screenshot script and the Firefox start
# script as one unchanged argument
H="http://h.example/?q='a'&x=\$(touch\${IFS}/tmp/pwned)&y=\`touch\${IFS}/tmp/pwned\`&z=\"\\\${RESOLUTION_W}!;|<>\$HOME"
: > "$SLOG"
kv_check_json_eq "add of a hostile address" "$OK" "$(reply_of "$(page_req post bookmark act=add "url=$H" desc=Hostile)")"
kv_check_eq "screenshot script got the address" "http://${H#http://}" "$(last_args snapsite.sh | head -n 1)"
kv_check_eq "order line holds the address" "$H web_Hostile" "$(grep ' web_Hostile$' "$F")"
# Start the tile as the launcher does: placeholders filled, then
# "source <envi>;<exec>" through bash; su (here a stand-in that, like su,
# runs its -c text with a shell) adds the second shell.
mkdir -p /tmp/su-bin
printf '#!/bin/bash\n[ "$1" = -c ] && exec /bin/bash -c "$2"\n' > /tmp/su-bin/su
chmod +x /tmp/su-bin/su
exec_line=$(jq -r .app.exec "$D/web_Hostile.json")
exec_line=${exec_line//'${RESOLUTION_W}'/1804}
exec_line=${exec_line//'${RESOLUTION_H}'/1015}
envi=$(jq -r .app.envi "$D/web_Hostile.json")
PATH=/tmp/su-bin:$PATH /bin/bash -c "source '$envi';$exec_line > /dev/null 2>&1"
kv_check_eq "start script got the address" "$H" "$(last_args run_firefox.sh)"
kv_check "nothing in the address ran" test ! -e /tmp/pwned

# --- remove: only the tile's own files, restart, Firefox killed
page_req cli bookmark act=add url=a.example desc=a >/dev/null
page_req cli bookmark act=add url=ab.example desc=a.b >/dev/null
touch "$D/web_a.png.1920x1080" "$D/web_a.b.png.1920x1080"
cp /bin/sleep /tmp/firefox
/tmp/firefox 600 &
FF=$!
r0=$(restarts)
kv_check_json_eq "remove" "$OK" "$(reply_of "$(page_req get bookmark act=remove desc=a url=ignored)")"
kv_check_eq "remove: only web_a's files gone" \
  "web_a.b.json web_a.b.png web_a.b.png.1920x1080 web_a.b.png.png" \
  "$(cd "$D" && echo web_a.*)"
kv_check "remove: web_a line gone, web_a.b kept" test "$(grep -c ' web_a$' "$F")$(grep -c ' web_a.b$' "$F")" = 01
kv_check_eq "remove: restarted" "$((r0 + 1))" "$(restarts)"
kv_wait 5 bash -c "! kill -0 $FF 2>/dev/null" && kv_pass "remove: Firefox killed"
wait "$FF" 2>/dev/null
r0=$(restarts)
kv_check_json_eq "remove of a missing bookmark" "$OK" "$(reply_of "$(page_req cli bookmark act=remove desc=Nothing)")"
kv_check_eq "remove of a missing bookmark restarts" "$((r0 + 1))" "$(restarts)"

# --- app_order missing at a remove: created empty
rm -f "$F"
kv_check_json_eq "remove without order file" "$OK" "$(reply_of "$(page_req cli bookmark act=remove desc=a.b)")"
kv_check "order file created empty" test -e "$F" -a ! -s "$F"
kv_check "remove: web_a.b files gone" test -z "$(cd "$D" && ls | grep '^web_a\.b\.')"

# --- a descriptor that cannot be written: refused, no order line, no restart
# (the screenshot script fails at once: no screenshot could land in the
# folder, and the page would wait its 40 tries for one)
printf '* Boxee\n' > "$F"
echo error > /tmp/snapsite.mode
mount --bind "$D" "$D" && mount -o remount,bind,ro "$D"
r0=$(restarts)
kv_check_json_eq "add into a read-only tile folder" "$EXISTS" \
  "$(reply_of "$(page_req cli bookmark act=add url=ro.example desc=RO)")"
kv_check_eq "read-only tile folder: no order line" "* Boxee" "$(cat "$F")"
kv_check_eq "read-only tile folder: no restart" "$r0" "$(restarts)"
umount "$D"
rm -f /tmp/snapsite.mode

kv_check "launcher still up" kv_alive "$FL_PID"
stop_launcher
kv_done
