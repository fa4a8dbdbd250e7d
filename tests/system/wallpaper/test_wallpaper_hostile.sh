#!/bin/bash
# Unbounded requests to the wallpaper programs: a 200 MB upload is never
# written whole (the programs run under a 20 MB file-size limit, so writing
# it would kill them) and is refused as too big; a 200 MB form body is
# refused before it is read.  Nothing is stored, no temporary file stays,
# and both programs answer normally afterwards.
. "$KV_SRC/tests/system/lib.sh"

WP=$KV_WEBMAN/wallpaper.cgi
UP=$KV_WEBMAN/upload.cgi
WDIR=$KV_ROOT/kvlumbra/etc/wallpaper
SID=A1b2C3d4E5f6G7h8J9k0
SH=/tmp/share
OK='{ "success": true }'
TOOBIG='{ "success": false, "error_code": 5016, "error_msg": "Can'"'"'t get file stat or file too big" }'
FSIZE_BLOCKS=40960  # 20 MiB in 512-byte blocks

websession login "$SID" alice
mkdir -p "$SH/home" "$SH/pics"
websession shares alice "$SH/home" "$SH/pics"
convert-im6.q16 -size 32x32 xc:red "$SH/pics/small.png"
listing() { ls -A "$WDIR" | tr '\n' ' '; }
temps() { ls -A /tmp | grep -c '^kvcgi' || true; }

# upload_stream <size of the file part> [fields after the file]: the
# multipart body on a pipe, the picture padded with zeros to the size.
upload_stream() {
  local size=$1 small
  small=$(stat -c %s "$SH/pics/small.png")
  {
    printf -- '--XyZ\r\nContent-Disposition: form-data; name="sid"\r\n\r\n%s\r\n' "$SID"
    printf -- '--XyZ\r\nContent-Disposition: form-data; name="file"; filename="big.png"\r\n'
    printf -- 'Content-Type: image/png\r\n\r\n'
    cat "$SH/pics/small.png"
    head -c $((size - small)) /dev/zero
    printf -- '\r\n--XyZ\r\nContent-Disposition: form-data; name="act"\r\n\r\nupload\r\n--XyZ--\r\n'
  }
}
# up_big <size>: reply of upload.cgi under the file-size limit; status in RC
up_big() {
  local size=$1 len
  len=$(( $(upload_stream "$(stat -c %s "$SH/pics/small.png")" | wc -c) - $(stat -c %s "$SH/pics/small.png") + size ))
  OUT=$(upload_stream "$size" | (ulimit -f $FSIZE_BLOCKS;
    exec env REQUEST_METHOD=POST CONTENT_TYPE='multipart/form-data; boundary=XyZ' \
      CONTENT_LENGTH="$len" "$UP"))
  RC=$?
}

before=$(listing)
temps0=$(temps)
for size in 15728641 20000000 200000000; do
  up_big "$size"
  kv_check_eq "upload of $size bytes: not killed for the file size" 0 "$RC"
  kv_check_eq "upload of $size bytes: refused as too big" "$TOOBIG" "$OUT"
  kv_check_eq "upload of $size bytes: nothing stored" "$before" "$(listing)"
  kv_check_eq "upload of $size bytes: no temporary file left" "$temps0" "$(temps)"
done
up_big 15728640
kv_check_eq "upload of exactly 15 MiB still accepted" "$OK" "$OUT"
kv_check_eq "stored whole" 15728640 "$(stat -c %s "$WDIR/WallPaper_1.png" 2>/dev/null)"

# A 200 MB url-encoded body: refused before it is read.
big_form() {
  head -c 200000000 /dev/zero | tr '\0' 'a' |
    env REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=200000000 \
      /usr/bin/time -f '%M' -o /tmp/rss "$1"
}
kv_check_eq "wallpaper: 200 MB form body refused with the memory error" \
  $'HTTP/1.1 200 OK\nContent-type: text/html; charset="UTF-8"\n\n{ "success": false, "error_code": 5000, "error_msg": "Cannot allocate memory (-12)" }' \
  "$(big_form "$WP")"
kv_check "wallpaper: under 64 MB of memory ($(tail -n 1 /tmp/rss) KB)" test "$(tail -n 1 /tmp/rss)" -lt 65536
kv_check_eq "upload: 200 MB form body: no field read" \
  '{ "success": false, "error_code": 5301, "error_msg": "Unexpected action request" }' "$(big_form "$UP")"
kv_check "upload: under 64 MB of memory ($(tail -n 1 /tmp/rss) KB)" test "$(tail -n 1 /tmp/rss)" -lt 65536

# Both still answer.
kv_check_eq "wallpaper still answers" "$OK" \
  "$(env REQUEST_METHOD=GET QUERY_STRING="act=setselectpic&sid=$SID&folder=$SH/pics&file=small.png" "$WP")"
kv_check "the selection was made" cmp -s "$SH/pics/small.png" "$WDIR/WallPaper.png"
up_big "$(stat -c %s "$SH/pics/small.png")"
kv_check_eq "upload still answers" "$OK" "$OUT"

# --- many file parts: one upload budget per request
# many_parts <act>: twelve file parts of 16 MB each, then the act.
PARTS=12 PART_SIZE=16000000
many_parts() {
  printf -- '--XyZ\r\nContent-Disposition: form-data; name="sid"\r\n\r\n%s\r\n' "$SID"
  for i in $(seq $PARTS); do
    printf -- '--XyZ\r\nContent-Disposition: form-data; name="f%d"; filename="p%d.png"\r\n\r\n' "$i" "$i"
    head -c $PART_SIZE /dev/zero
    printf '\r\n'
  done
  printf -- '--XyZ\r\nContent-Disposition: form-data; name="act"\r\n\r\n%s\r\n--XyZ--\r\n' "$1"
}
# spool_peak <program> <act>: runs the program on many_parts over a /tmp of
# its own (64 MB), sampling how much of it is used while it runs; the reply
# in OUT, the largest growth of /tmp in bytes in PEAK.
spool_peak() {
  local len
  len=$(many_parts "$2" | wc -c)
  OUT=$(many_parts "$2" | unshare -m bash -c '
    mount -t tmpfs -o size=64m kvspool /tmp || exit 9
    used() { df -B1 --output=used /tmp | tail -n 1; }
    base=$(used); peak=$base
    exec 3<&0
    env REQUEST_METHOD=POST CONTENT_TYPE="multipart/form-data; boundary=XyZ" CONTENT_LENGTH=$1 \
      "$0" <&3 > /proc/self/fd/1 &
    pid=$!
    while kill -0 $pid 2>/dev/null; do u=$(used); [ "$u" -gt "$peak" ] && peak=$u; done
    wait $pid
    echo $((peak - base)) >&2' "$1" "$len" 2>/tmp/peak)
  PEAK=$(tail -n 1 /tmp/peak)
}
BOUND=15728640
spool_peak "$UP" upload
kv_check_eq "upload of $PARTS big file parts: refused, no field kept" \
  '{ "success": false, "error_code": 5301, "error_msg": "Unexpected action request" }' "$OUT"
kv_check "upload of $PARTS big file parts: /tmp grew by at most one bound ($PEAK bytes)" \
  test "$PEAK" -le $((BOUND + 1048576))
spool_peak "$KV_WEBMAN/cropping.cgi" get_cropping
kv_check_eq "cropping.cgi with $PARTS file parts: the fields still read" \
  '{"success":true,"cropping":"0"}' "$(printf '%s\n' "$OUT" | grep '^{' | jq -c .)"
kv_check "cropping.cgi takes no file part: /tmp did not grow ($PEAK bytes)" test "$PEAK" -le 1048576

# --- killed during setselectpic: a current wallpaper always exists, and the
# next selection leaves no temporary file
convert-im6.q16 -size 32x32 xc:blue "$SH/pics/blue.jpg"
wtemps() { ls -A "$WDIR" | grep -c '^\.kvtmp-' || true; }
killed_at() {
  strace -f -qq -o /dev/null -e trace="$1" -e inject="$1":signal=KILL \
    env REQUEST_METHOD=GET QUERY_STRING="act=setselectpic&sid=$SID&folder=$SH/pics&file=$2" "$WP" \
    >/dev/null 2>&1
}
current() { ls "$WDIR" | grep '^WallPaper\.' | tr '\n' ' '; }
kv_check_eq "before: the current wallpaper" "WallPaper.png " "$(current)"
killed_at unlink blue.jpg
kv_check_eq "killed after the rename: the new picture is in place" "WallPaper.jpg WallPaper.png " "$(current)"
kv_check "killed after the rename: the new one is whole" cmp -s "$SH/pics/blue.jpg" "$WDIR/WallPaper.jpg"
killed_at rename small.png
kv_check_eq "killed at the rename: the pictures as they were" "WallPaper.jpg WallPaper.png " "$(current)"
kv_check_eq "killed at the rename: its temporary copy is left" 1 "$(wtemps)"
dl=$(env REQUEST_METHOD=GET QUERY_STRING="act=download&sid=$SID" "$WP" | head -c 300 | tr -d '\0')
kv_check_not_contains "a current wallpaper can be downloaded" "$dl" '5028'
kv_check_eq "next selection" "$OK" \
  "$(env REQUEST_METHOD=GET QUERY_STRING="act=setselectpic&sid=$SID&folder=$SH/pics&file=blue.jpg" "$WP")"
kv_check_eq "next selection: one current picture" "WallPaper.jpg " "$(current)"
kv_check_eq "next selection: no temporary file left" 0 "$(wtemps)"

kv_done
