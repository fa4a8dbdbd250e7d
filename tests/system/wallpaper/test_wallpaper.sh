#!/bin/bash
# wallpaper and upload programs with the stand-in of the maker's libraries:
# a session store fixture (/usr/etc/websession), shares under /tmp/share.
. "$KV_SRC/tests/system/lib.sh"

WP=$KV_WEBMAN/wallpaper.cgi
UP=$KV_WEBMAN/upload.cgi
WDIR=$KV_ROOT/kvlumbra/etc/wallpaper
CONF=/usr/etc/wallpaper.conf
STORE=/usr/etc/websession
SID=A1b2C3d4E5f6G7h8J9k0
BOBSID=B0bB0bB0bB0bB0bB0bB0
SH=/tmp/share
HDR=$'HTTP/1.1 200 OK\nContent-type: text/html; charset="UTF-8"\n\n'
NL=$'\n'
OK='{ "success": true }'

# --- fixtures: sessions of alice and bob, their shares, pictures
websession login "$SID" alice
websession login "$BOBSID" bob
mkdir -p "$SH/homes/alice/.@wallpaper" "$SH/Public/pics" "$SH/bob" "$SH/secret"
websession shares alice "$SH/homes/alice" "$SH/Public"
websession shares bob "$SH/bob"
pic() { convert-im6.q16 -size "$2" xc:"$3" "$1"; }
pic "$SH/Public/pics/x.JPG" 640x480 red
pic "$SH/Public/pics/y.png" 320x200 blue
pic "$SH/Public/pics/z.gif" 10x10 green
pic "$SH/bob/b.jpg" 10x10 white
pic "$SH/secret/s.jpg" 10x10 black
echo "not a picture" > "$SH/Public/pics/fake.jpg"
# Files that only begin like pictures.
printf 'BM but no bitmap header follows here at all' > "$SH/Public/pics/bm.jpg"
{ printf '\x89PNG\r\n\x1a\n'; head -c 100 /dev/zero; } > "$SH/Public/pics/sig.png"
printf '\xff\xd8\xff\xd9' > "$SH/Public/pics/soi.jpg"
echo "x" > "$SH/Public/pics/noext"
ln -s "$SH/secret/s.jpg" "$SH/Public/pics/link.jpg"
ln -s "$SH/secret" "$SH/Public/escape"
pic "$SH/homes/alice/.@wallpaper/WallPaper.png" 64x32 yellow

wp() { env REQUEST_METHOD=GET QUERY_STRING="$1" "$WP"; }
wp_cookie() { env REQUEST_METHOD=GET QUERY_STRING="$1" HTTP_COOKIE="$2" "$WP"; }
q() { jq -rn --arg v "$1" '$v|@uri'; }
# The picture bytes of a reply: the last Content-Length bytes.
reply_picture() {
  local len
  len=$(grep -a -m1 '^Content-Length:' "$1" | tr -dc 0-9)
  tail -c "$len" "$1"
}
listing() { ls -A "$WDIR" | tr '\n' ' '; }

kv_check_eq "wallpaper folder not world-writable" "755" "$(stat -c %a "$WDIR")"

# --- wallpaper: session and act
kv_check_eq "no session" "${HDR}"'{ "success": false, "error_code": 5053 }' "$(wp act=download)"
kv_check_eq "unknown session" "${HDR}"'{ "success": false, "error_code": 5053 }' "$(wp "act=download&sid=Z1b2C3d4E5f6G7h8J9k0")"
kv_check_eq "session id that is a path" "${HDR}"'{ "success": false, "error_code": 5053 }' \
  "$(wp "act=download&sid=$(q ../shares/alice)")"
kv_check_eq "user name given without session" "${HDR}"'{ "success": false, "error_code": 5053 }' \
  "$(wp "act=download&user=alice")"
chmod 777 "$STORE/sessions"
kv_check_eq "world-writable store" "${HDR}"'{ "success": false, "error_code": 5000, "error_msg": "Permission denied (-13)" }' \
  "$(wp "act=download&sid=$SID")"
chmod 755 "$STORE/sessions"
kv_check_eq "unknown act" "${HDR}"'{ "success": false, "error_code": 5301 }' "$(wp "act=nothing&sid=$SID")"
kv_check_eq "no act" "${HDR}"'{ "success": false, "error_code": 5301 }' "$(wp_cookie "" "sid=$SID")"

# --- setselectpic
before_conf=""
sel_case() {
  local desc=$1 query=$2 want=$3
  kv_check_eq "setselectpic $desc" "$want" "$(wp "act=setselectpic&sid=$SID&$query")"
  kv_check_eq "setselectpic $desc: nothing stored" "$before_conf" "$(cat "$CONF" 2>/dev/null)"
}
BADDIR='{ "success": false, "error_code": 5302, "error_msg": "The parameters(folder or path) are invalid" }'
sel_case "without file" "folder=$(q "$SH/Public/pics")" "$BADDIR"
sel_case "without folder" "file=x.JPG" "$BADDIR"
sel_case "file with a path" "folder=$(q "$SH/Public/pics")&file=$(q ../../secret/s.jpg)" "$BADDIR"
sel_case "file .." "folder=$(q "$SH/Public/pics")&file=.." "$BADDIR"
sel_case "folder outside the shares" "folder=$(q "$SH/secret")&file=s.jpg" "$BADDIR"
sel_case "folder climbing out" "folder=$(q "$SH/Public/../secret")&file=s.jpg" "$BADDIR"
sel_case "folder through a link" "folder=$(q "$SH/Public/escape")&file=s.jpg" "$BADDIR"
sel_case "another user's share" "folder=$(q "$SH/bob")&file=b.jpg" "$BADDIR"
sel_case "folder /etc" "folder=/etc&file=passwd" "$BADDIR"
sel_case "missing folder" "folder=$(q "$SH/Public/none")&file=x.JPG" "$BADDIR"
sel_case "file that is a link" "folder=$(q "$SH/Public/pics")&file=link.jpg" "$BADDIR"
sel_case "no extension" "folder=$(q "$SH/Public/pics")&file=noext" \
  '{ "success": false, "error_code": 5011, "error_msg": "the file is not a image" }'
sel_case "gif" "folder=$(q "$SH/Public/pics")&file=z.gif" \
  '{ "success": false, "error_code": 5011, "error_msg": "the format is not support" }'
sel_case "not a picture" "folder=$(q "$SH/Public/pics")&file=fake.jpg" \
  '{ "success": false, "error_code": 5011, "error_msg": "not an image" }'
sel_case "BM and text" "folder=$(q "$SH/Public/pics")&file=bm.jpg" \
  '{ "success": false, "error_code": 5011, "error_msg": "not an image" }'
sel_case "PNG signature without header" "folder=$(q "$SH/Public/pics")&file=sig.png" \
  '{ "success": false, "error_code": 5011, "error_msg": "not an image" }'
sel_case "JPEG start and end only" "folder=$(q "$SH/Public/pics")&file=soi.jpg" \
  '{ "success": false, "error_code": 5011, "error_msg": "not an image" }'
sel_case "missing file" "folder=$(q "$SH/Public/pics")&file=none.jpg" \
  '{ "success": false, "error_code": 5011, "error_msg": "not an image" }'
kv_check_eq "refusals left the folder empty" "" "$(listing)"

# The wallpaper folder cannot be made: 5401, nothing stored.
rmdir "$WDIR"
touch "$WDIR"
sel_case "folder cannot be made" "folder=$(q "$SH/Public/pics")&file=x.JPG" \
  '{ "success": false, "error_code": 5401, "error_msg": "Can'"'"'t create wallpaper directory." }'
rm -f "$WDIR"

kv_check_eq "setselectpic x.JPG" "$OK" "$(wp "act=setselectpic&sid=$SID&folder=$(q "$SH/Public/pics")&file=x.JPG")"
kv_check_eq "folder made, not world-writable" "755" "$(stat -c %a "$WDIR")"
kv_check "current picture WallPaper.JPG" cmp -s "$SH/Public/pics/x.JPG" "$WDIR/WallPaper.JPG"
kv_check "collection copy" cmp -s "$SH/Public/pics/x.JPG" "$WDIR/WallPaper_1.JPG"
kv_check_eq "folder holds current and collection" "WallPaper.JPG WallPaper_1.JPG " "$(listing)"
kv_check_eq "configuration" "[alice]${NL}path = $WDIR/WallPaper.JPG" "$(cat "$CONF")"
kv_check_eq "setselectpic y.png from the home share" "$OK" \
  "$(wp "act=setselectpic&sid=$SID&folder=$(q "$SH/Public/pics/")&file=y.png")"
kv_check_eq "old current picture removed" "WallPaper.png WallPaper_1.JPG WallPaper_2.png " "$(listing)"
wp "act=setselectpic&sid=$BOBSID&folder=$(q "$SH/bob")&file=b.jpg" > /dev/null
kv_check_eq "one section per user" "[alice]${NL}path = $WDIR/WallPaper.png${NL}[bob]${NL}path = $WDIR/WallPaper.jpg" \
  "$(cat "$CONF")"

# --- download
wp "act=download&sid=$SID" > /tmp/dl.out
kv_check "download sends the current picture" cmp -s "$WDIR/WallPaper.jpg" <(reply_picture /tmp/dl.out)
kv_check_eq "download reply is the picture alone" "Content-type: image/jpeg" "$(head -n 1 /tmp/dl.out | tr -d '\r')"
kv_check_eq "no JSON after the picture" "0" "$(grep -ac success /tmp/dl.out)"
wp "act=download&sid=$SID&file=WallPaper_2.png&resize=100" > /tmp/dl.out
kv_check_eq "download scaled by resize" "100x63" "$(reply_picture /tmp/dl.out | identify -format '%wx%h' -)"
wp "act=download&sid=$SID&file=WallPaper_1.JPG" > /tmp/dl.out
kv_check "download of a collection picture" cmp -s "$WDIR/WallPaper_1.JPG" <(reply_picture /tmp/dl.out)
INVALID="${HDR}"'{ "success": false, "error_code": 5028, "error_msg": "The parameters are invalid" }'
NOFILE="${HDR}"'{ "success": false, "error_code": 5028, "error_msg": "No such file or directory" }'
kv_check_eq "download of foo.jpg" "$INVALID" "$(wp "act=download&sid=$SID&file=foo.jpg")"
kv_check_eq "download of a path" "$INVALID" "$(wp "act=download&sid=$SID&file=$(q WallPaper_1/../../../../etc/passwd)")"
kv_check_eq "download of a missing picture" "$NOFILE" "$(wp "act=download&sid=$SID&file=WallPaper_99.jpg")"
kv_check_eq "download of a collection name that is no picture" "$INVALID" \
  "$(echo text > "$WDIR/WallPaper_5.txt"; wp "act=download&sid=$SID&file=WallPaper_5.txt")"
rm -f "$WDIR/WallPaper_5.txt"
mv "$WDIR/WallPaper.jpg" "$WDIR/WallPaper.jpeg"
kv_check_eq "download while the current picture is .jpeg" "$NOFILE" "$(wp "act=download&sid=$SID")"
mv "$WDIR/WallPaper.jpeg" "$WDIR/WallPaper.jpg"

# --- download_def_wallpaper: the home share's .@wallpaper, no header lines
wp "act=download_def_wallpaper&sid=$SID" > /tmp/dl.out
kv_check "default wallpaper from the home share" cmp -s "$SH/homes/alice/.@wallpaper/WallPaper.png" <(reply_picture /tmp/dl.out)
kv_check_eq "bob has no default wallpaper" '{ "success": false, "error_code": 5028, "error_msg": "No such file or directory" }' \
  "$(wp "act=download_def_wallpaper&sid=$BOBSID")"

# --- upload
# body SID ACT NAME FILE: a multipart request (fields left out when empty).
body() {
  {
    [ -n "$1" ] && printf -- '--XyZ\r\nContent-Disposition: form-data; name="sid"\r\n\r\n%s\r\n' "$1"
    [ -n "$2" ] && printf -- '--XyZ\r\nContent-Disposition: form-data; name="act"\r\n\r\n%s\r\n' "$2"
    printf -- '--XyZ\r\nContent-Disposition: form-data; name="file"; filename="%s"\r\n' "$3"
    printf -- 'Content-Type: application/octet-stream\r\n\r\n'
    cat "$4"
    printf -- '\r\n--XyZ--\r\n'
  } > /tmp/body
}
up() {
  body "$@"
  env REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=XyZ' \
    CONTENT_LENGTH="$(stat -c %s /tmp/body)" "$UP" < /tmp/body
}
exact=/tmp/exact.png
ysize=$(stat -c %s "$SH/Public/pics/y.png")
{ cat "$SH/Public/pics/y.png"; head -c $((15728640 - ysize)) /dev/zero; } > "$exact"
over=/tmp/over.png
{ cat "$exact"; printf 'x'; } > "$over"

before=$(listing)
up_case() {
  local desc=$1 want=$2; shift 2
  kv_check_eq "upload $desc" "$want" "$(up "$@")"
  kv_check_eq "upload $desc: nothing stored" "$before" "$(listing)"
}
up_case "without sid" '{ "success": false, "error_code": 5001, "error_msg": "Can'"'"'t find the user name" }' \
  "" upload y.png "$SH/Public/pics/y.png"
up_case "bad session" '{ "success": false, "error_code": 5053 }' Z1b2C3d4E5f6G7h8J9k0 upload y.png "$SH/Public/pics/y.png"
up_case "without act" '{ "success": false, "error_code": 5301, "error_msg": "Unexpected action request" }' \
  "$SID" "" y.png "$SH/Public/pics/y.png"
up_case "other act" '{ "success": false, "error_code": 5301 }' "$SID" download y.png "$SH/Public/pics/y.png"
up_case "not a picture" '{ "success": false, "error_code": 5016, "error_msg": "the file is not a image" }' \
  "$SID" upload fake.jpg "$SH/Public/pics/fake.jpg"
up_case "picture without extension" '{ "success": false, "error_code": 5016, "error_msg": "the file is not a image" }' \
  "$SID" upload picture "$SH/Public/pics/y.png"
up_case "gif" '{ "success": false, "error_code": 5016, "error_msg": "the format is not support" }' \
  "$SID" upload z.gif "$SH/Public/pics/z.gif"
up_case "of 15 MiB and one byte" '{ "success": false, "error_code": 5016, "error_msg": "Can'"'"'t get file stat or file too big" }' \
  "$SID" upload over.png "$over"

kv_check_eq "upload of exactly 15 MiB" "$OK" "$(up "$SID" upload exact.png "$exact")"
kv_check "stored under the next collection name" cmp -s "$exact" "$WDIR/WallPaper_4.png"
kv_check_eq "stored read-only" "444" "$(stat -c %a "$WDIR/WallPaper_4.png")"
rm -f "$WDIR/WallPaper_4.png"

# Hostile names stay in the folder and never replace a file.
cur=$(md5sum < "$WDIR/WallPaper.jpg")
kv_check_eq "upload named like the current picture" "$OK" "$(up "$SID" upload WallPaper.jpg "$SH/Public/pics/x.JPG")"
kv_check_eq "current picture untouched" "$cur" "$(md5sum < "$WDIR/WallPaper.jpg")"
kv_check_eq "upload with a traversal name" "$OK" "$(up "$SID" upload ../../../../tmp/evil.png "$SH/Public/pics/y.png")"
kv_check "nothing written outside the folder" test ! -e /tmp/evil.png
ln -s /tmp/planted-target "$WDIR/planted.png"
kv_check_eq "upload named like a planted link" "$OK" "$(up "$SID" upload planted.png "$SH/Public/pics/y.png")"
kv_check "link not followed" test ! -e /tmp/planted-target
rm -f "$WDIR/planted.png"
kv_check_eq "uploads became collection pictures" \
  "WallPaper.jpg WallPaper_1.JPG WallPaper_2.png WallPaper_3.jpg WallPaper_4.jpg WallPaper_5.png WallPaper_6.png " \
  "$(listing)"

kv_done
