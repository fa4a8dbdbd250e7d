#!/bin/sh
# Stand-in for the appliance's web-page screenshot script:
#   snapsite.sh <address> <picture.png>
# Prints nothing on success and writes the picture; prints an error text
# as its first line on failure.  /tmp/snapsite.mode chooses what it does:
#   ok (default)   write a 1024x768 picture at once
#   error          print an error line, write nothing
#   never          print nothing, write nothing
#   late <secs>    print nothing, write the picture after <secs> seconds
{ echo snapsite.sh; for a in "$@"; do echo "$a"; done; } >> /tmp/standins.log

mode=ok
[ -r /tmp/snapsite.mode ] && mode=$(cat /tmp/snapsite.mode)

# The picture appears whole: it is drawn under another, neutral name first
# (ImageMagick reads "%d" or "[1]" in a name as a template).
shoot() {
    part=$(mktemp "$(dirname "$1")/.snapsite-XXXXXX") || return
    /usr/bin/convert-im6.q16 -size 1024x768 xc:'#2a6f97' -fill white \
        -draw 'rectangle 0,0 1023,80' "png:$part" >/dev/null 2>&1 && mv -f "$part" "$1"
    rm -f "$part"
}

case "$mode" in
    error) echo "snapsite: cannot load $1"; exit 1 ;;
    never) exit 0 ;;
    late\ *)
        secs=${mode#late }
        ( sleep "$secs"; shoot "$2" ) >/dev/null 2>&1 &
        exit 0 ;;
    *) shoot "$2"; exit 0 ;;
esac
