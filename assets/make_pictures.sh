#!/bin/bash
# Draws the launcher's stock pictures in a plain flat style, at the sizes the
# screens are designed for (1920 x 1080).  Usage: make_pictures.sh <outdir>
# Writes <outdir>/image (rescaled to the screen at every start),
# <outdir>/image_big (copied as they are; the screens scale them when they
# load them) and <outdir>/image_wallpaper.
set -euo pipefail
OUT=${1:?usage: make_pictures.sh <outdir>}
IM=${KV_CONVERT:-/usr/bin/convert-im6.q16}
IMG=$OUT/image BIG=$OUT/image_big WALL=$OUT/image_wallpaper
mkdir -p "$IMG" "$BIG" "$WALL"

# Palette.
ACCENT='#38d6ff'     # focus colour (0.22, 0.84, 1.0)
WHITE='#f2f2f2'
GREY='#8a97a8'
TILE='#1d3557'
NIGHT_TOP='#0b1a2e'
NIGHT_BOTTOM='#1c3d63'

# Reproducible files: no time stamps in the PNGs.
png() {
  local out=${*: -1}
  "$IM" "${@:1:$#-1}" -define png:exclude-chunks=date,time "$out"
}

canvas() { echo -size "$1" xc:none; }

# ---------------------------------------------------------------- home screen
png -size 313x201 xc:none -fill "$TILE" -stroke '#3a5a80' -strokewidth 3 \
  -draw "roundrectangle 2,2 310,198 24,24" \
  -stroke "$GREY" -strokewidth 10 -draw "line 156,62 156,138" -draw "line 118,100 194,100" \
  "$IMG/add.png"

png -size 32x32 xc:none -fill "$WHITE" -stroke black -strokewidth 1.5 \
  -draw "polygon 2,2 2,26 8,20 13,30 17,28 12,18 21,18" "$IMG/arrow.png"

# 34 units around the tile's top-left corner, ending above the name picture.
png -size 337x227 xc:none -fill none -stroke "$ACCENT" -strokewidth 7 \
  -draw "roundrectangle 5,5 331,221 30,30" "$IMG/Channel_focus.png"

png -size 299x203 xc:none -fill 'rgba(0,0,0,0.55)' \
  -draw "roundrectangle 8,8 290,194 28,28" -blur 0x5 "$IMG/Channel_shadow.png"

chevron() {  # chevron <out> <colour> <points>
  png -size 70x126 xc:none -fill none -stroke "$2" -strokewidth 9 \
    -draw "stroke-linecap round stroke-linejoin round polyline $3" "$1"
}
chevron "$IMG/Channel_previouspage_normal.png" "$WHITE" "50,18 18,63 50,108"
chevron "$IMG/Channel_previouspage_focus.png" "$ACCENT" "50,18 18,63 50,108"
chevron "$IMG/Channel_nextpage_normal.png" "$WHITE" "20,18 52,63 20,108"
chevron "$IMG/Channel_nextpage_focus.png" "$ACCENT" "20,18 52,63 20,108"

png -size 1920x80 xc:'rgba(255,255,255,0.06)' -fill 'rgba(255,255,255,0.22)' \
  -draw "rectangle 0,78 1920,79" "$IMG/Func_bar.png"

png -size 24x24 xc:none "$IMG/PageDot_transparent.png"
png -size 24x24 xc:none -fill "$GREY" -draw "circle 12,12 12,5" "$IMG/PageDot_normal.png"
png -size 24x24 xc:none -fill "$WHITE" -draw "circle 12,12 12,4" "$IMG/PageDot_selected.png"
png -size 24x24 xc:none -fill none -stroke "$ACCENT" -strokewidth 3 -draw "circle 12,12 12,2" \
  "$IMG/PageDot_focus.png"
png -size 300x80 xc:none "$IMG/Transparent.png"

power_icon() {  # power_icon <out> <size> <colour> <stroke>
  local s=$2 c=$(( $2 / 2 ))
  png -size "${s}x${s}" xc:none -fill none -stroke "$3" -strokewidth "$4" \
    -draw "arc $((s / 5)),$((s / 5)) $((s - s / 5)),$((s - s / 5)) -55,235" \
    -draw "line $c,$((s / 8)) $c,$((s / 2))" "$1"
}
power_icon "$IMG/Power_normal.png" 60 "$WHITE" 5
power_icon "$IMG/Power_focus.png" 60 "$ACCENT" 5

sliders() {  # sliders <out> <size> <colour>
  local s=$2
  png -size "${s}x${s}" xc:none -stroke "$3" -strokewidth $((s / 14)) -fill "$3" \
    -draw "line $((s / 8)),$((s * 3 / 10)) $((s * 7 / 8)),$((s * 3 / 10))" \
    -draw "line $((s / 8)),$((s / 2)) $((s * 7 / 8)),$((s / 2))" \
    -draw "line $((s / 8)),$((s * 7 / 10)) $((s * 7 / 8)),$((s * 7 / 10))" \
    -draw "circle $((s * 3 / 10)),$((s * 3 / 10)) $((s * 3 / 10)),$((s * 3 / 10 + s / 12))" \
    -draw "circle $((s * 2 / 3)),$((s / 2)) $((s * 2 / 3)),$((s / 2 + s / 12))" \
    -draw "circle $((s * 2 / 5)),$((s * 7 / 10)) $((s * 2 / 5)),$((s * 7 / 10 + s / 12))" "$1"
}
sliders "$IMG/Setting_normal.png" 60 "$WHITE"
sliders "$IMG/Setting_focus.png" 60 "$ACCENT"

# ---------------------------------------------------------------- power menu
png -size 1200x400 xc:none -fill 'rgba(10,24,44,0.85)' -stroke 'rgba(255,255,255,0.25)' \
  -strokewidth 2 -draw "roundrectangle 1,1 1198,398 36,36" "$IMG/power_bg.png"

# Background of a focused power item.
RING=(-fill 'rgba(56,214,255,0.25)' -stroke "$ACCENT" -strokewidth 4 -draw "circle 50,50 50,3")
power_item() {  # power_item <name> <draw args...>
  local name=$1; shift
  png -size 100x100 xc:none "$@" "$IMG/$name.png"
  png -size 100x100 xc:none "${RING[@]}" "$@" "$IMG/${name}_over.png"
}
power_item return -fill none -stroke "$WHITE" -strokewidth 6 \
  -draw "polyline 70,70 70,40 32,40" -draw "polyline 44,26 30,40 44,54"
power_item poweroff -fill none -stroke "$WHITE" -strokewidth 6 \
  -draw "arc 26,26 74,74 -55,235" -draw "line 50,18 50,50"
power_item reboot -fill none -stroke "$WHITE" -strokewidth 6 -draw "arc 26,26 74,74 -20,250" \
  -fill "$WHITE" -stroke none -draw "polygon 66,16 80,34 60,36"
# A crescent moon: a disc with a smaller disc cut out of it.
moon() {  # moon <out> <size> <colour>
  local s=$2
  "$IM" -size "${s}x${s}" xc:none -fill "$3" -draw "circle $((s / 2)),$((s / 2)) $((s / 2)),$((s / 5))" \
    \( -size "${s}x${s}" xc:none -fill black -draw "circle $((s * 5 / 8)),$((s * 2 / 5)) $((s * 5 / 8)),$((s / 8))" \) \
    -compose DstOut -composite "$1"
}
moon /tmp/kv_moon_$$.png 100 "$WHITE"
png -size 100x100 xc:none /tmp/kv_moon_$$.png -composite "$IMG/suspend.png"
png -size 100x100 xc:none "${RING[@]}" /tmp/kv_moon_$$.png -composite "$IMG/suspend_over.png"
rm -f /tmp/kv_moon_$$.png

# ---------------------------------------------------------------- volume banner
SPEAKER_SHAPE="polygon 10,24 22,24 36,10 36,54 22,40 10,40"
png -size 64x64 xc:none -fill "$GREY" -stroke none -draw "$SPEAKER_SHAPE" -stroke "$GREY" -strokewidth 4 \
  -draw "line 44,24 58,40" -draw "line 58,24 44,40" "$IMG/Volume_Off.png"
png -size 64x64 xc:none -fill "$WHITE" -stroke none -draw "$SPEAKER_SHAPE" -stroke '#ff5a5a' -strokewidth 5 \
  -draw "line 42,22 60,42" -draw "line 60,22 42,42" "$IMG/Mute.png"
png -size 64x64 xc:none -fill "$WHITE" -stroke none -draw "$SPEAKER_SHAPE" -fill none -stroke "$WHITE" -strokewidth 4 \
  -draw "arc 30,20 48,44 -50,50" -draw "arc 28,10 60,54 -50,50" "$IMG/Volume.png"
png -size 60x44 xc:none -fill 'rgba(255,255,255,0.22)' -draw "roundrectangle 4,6 55,37 6,6" \
  "$IMG/Volume_Grey.png"
png -size 60x44 xc:"$ACCENT" "$IMG/Volume_Blue.png"

# ---------------------------------------------------------------- loading animation
frames=()
for f in 0 1 2 3 4 5 6 7; do
  args=()
  for d in 0 1 2 3 4 5 6 7; do
    read -r x y < <(awk -v d="$d" 'BEGIN { a = d * 3.14159265 / 4; printf "%d %d\n", 64 + 44 * cos(a), 64 + 44 * sin(a) }')
    if [ "$d" = "$f" ]; then col=$ACCENT; r=11; else col='#6d7a8a'; r=8; fi
    args+=(-fill "$col" -draw "circle $x,$y $x,$((y + r))")
  done
  "$IM" -size 128x128 xc:none "${args[@]}" "/tmp/kv_frame_$$_$f.png"
  frames+=("/tmp/kv_frame_$$_$f.png")
done
"$IM" -dispose Background -delay 10 -loop 0 "${frames[@]}" "$IMG/black_loading.gif"
rm -f "${frames[@]}"

# ---------------------------------------------------------------- settings panel
png -size 450x90 xc:'rgba(255,255,255,0.08)' "$IMG/lumbra_side-Hover.png"
png -size 450x90 xc:'rgba(56,214,255,0.22)' -fill "$ACCENT" -draw "rectangle 0,0 7,89" \
  "$IMG/lumbra_side-click_focus.png"
png -size 1470x90 xc:'rgba(56,214,255,0.18)' -fill "$ACCENT" -draw "rectangle 0,0 5,89" \
  "$IMG/Lumbra_sub-word_focus.png"
png -size 1470x90 xc:none -fill 'rgba(255,255,255,0.25)' -draw "rectangle 0,87 1469,88" \
  "$IMG/Lumbra_sub-word-line.png"
png -size 1470x100 xc:none -fill "$ACCENT" -draw "rectangle 0,96 1469,98" "$IMG/Lumbra_title-line.png"
png -size 240x70 xc:none -fill 'rgba(255,255,255,0.16)' -stroke 'rgba(255,255,255,0.5)' -strokewidth 2 \
  -draw "roundrectangle 1,1 238,68 20,20" -fill none -stroke "$WHITE" -strokewidth 6 \
  -draw "polyline 96,36 112,50 144,20" "$IMG/lumbra_btn_nomal.png"
png -size 240x70 xc:none -fill "$ACCENT" -draw "roundrectangle 1,1 238,68 20,20" \
  -fill none -stroke "$NIGHT_TOP" -strokewidth 6 -draw "polyline 96,36 112,50 144,20" \
  "$IMG/lumbra_btn_Over_press.png"
png -size 70x70 xc:none -fill none -stroke "$WHITE" -strokewidth 4 -draw "circle 35,35 35,8" \
  -fill "$ACCENT" -stroke none -draw "circle 35,35 35,20" "$IMG/lumbra_radio_check.png"
png -size 70x70 xc:none -fill none -stroke "$GREY" -strokewidth 4 -draw "circle 35,35 35,8" \
  "$IMG/lumbra_radio_non.png"
png -size 40x50 xc:none -fill "$GREY" -draw "polygon 30,10 10,25 30,40" "$IMG/lumbra_arrow_left_nomal.png"
png -size 40x50 xc:none -fill "$ACCENT" -draw "polygon 30,10 10,25 30,40" "$IMG/lumbra_arrow_left_high_focus.png"
png -size 40x50 xc:none -fill "$GREY" -draw "polygon 10,10 30,25 10,40" "$IMG/lumbra_arrow_right_nomal.png"
png -size 40x50 xc:none -fill "$ACCENT" -draw "polygon 10,10 30,25 10,40" "$IMG/lumbra_arrow_right_high_docus.png"

menu_icon() {  # menu_icon <name> <draw args...>
  local name=$1; shift
  png -size 64x64 xc:none -fill none -stroke "$WHITE" -strokewidth 4 "$@" "$IMG/$name"
}
menu_icon lumbra_setting_general.png -draw "line 10,18 54,18" -draw "line 10,32 54,32" -draw "line 10,46 54,46" \
  -fill "$WHITE" -draw "circle 22,18 22,23" -draw "circle 42,32 42,37" -draw "circle 28,46 28,51"
menu_icon lumbra_setting_resolution.png -draw "roundrectangle 6,10 58,44 4,4" -draw "line 24,54 40,54" -draw "line 32,44 32,54"
menu_icon lumbra_setting_overscan.png -draw "rectangle 6,10 58,54" -draw "rectangle 18,20 46,44"
menu_icon lumbra_setting_default-app.png -fill "$WHITE" \
  -draw "polygon 32,6 39,24 58,24 43,36 49,56 32,44 15,56 21,36 6,24 25,24"
menu_icon lumbra_setting_screen-saver.png -draw "roundrectangle 6,10 58,50 4,4" \
  -fill "$WHITE" -stroke none -draw "circle 32,30 32,20"
menu_icon lumbra_setting_keyboard.png -draw "roundrectangle 4,16 60,48 6,6" -fill "$WHITE" -stroke none \
  -draw "rectangle 12,24 18,29" -draw "rectangle 24,24 30,29" -draw "rectangle 36,24 42,29" \
  -draw "rectangle 48,24 53,29" -draw "rectangle 18,38 46,42"
menu_icon lumbra_setting_vmhost.png -draw "rectangle 10,8 54,26" -draw "rectangle 10,38 54,56" \
  -fill "$WHITE" -stroke none -draw "circle 18,17 18,20" -draw "circle 18,47 18,50"
menu_icon lumbra_setting_screen-back.png -draw "polyline 28,16 12,32 28,48" -draw "line 12,32 54,32"
menu_icon output_selected.png -fill "$WHITE" -stroke none -draw "polygon 8,24 20,24 34,10 34,54 20,40 8,40" \
  -fill none -stroke "$WHITE" -draw "arc 28,20 46,44 -50,50" -draw "arc 26,10 58,54 -50,50"

# ---------------------------------------------------------------- scaled at load time
png -size 1920x1080 xc:black "$BIG/black.png"
png -size 1920x1080 xc:black "$BIG/screensaver_black.png"
png -size 1920x210 xc:'rgba(6,16,30,0.9)' -fill "$ACCENT" -draw "rectangle 0,206 1919,209" "$BIG/VolumeBG.png"
png -size 450x1080 xc:'rgba(0,0,0,0.55)' "$BIG/lumbra_side-back.png"
png -size 1470x1080 xc:'rgba(0,0,0,0.35)' "$BIG/lumbra_main-back.png"
# The logo is drawn onto the 1920-wide title picture, so it keeps its size.
png -size 150x50 xc:none -fill "$ACCENT" -draw "roundrectangle 0,4 42,46 10,10" \
  -fill "$NIGHT_TOP" -draw "polygon 14,14 32,25 14,36" \
  -fill "$WHITE" -draw "roundrectangle 52,12 146,20 4,4" -draw "roundrectangle 52,30 118,38 4,4" \
  "$BIG/Logo.png"

# ---------------------------------------------------------------- wallpapers
"$IM" -size 1920x1080 gradient:"$NIGHT_TOP-$NIGHT_BOTTOM" \
  -fill 'rgba(56,214,255,0.07)' -draw "circle 1540,260 1540,760" \
  -fill 'rgba(255,255,255,0.04)' -draw "circle 260,980 260,1420" \
  -quality 90 "$WALL/Korvane-01.jpg"
"$IM" -size 1920x1080 gradient:'#1a1230-#3b2a5e' \
  -fill 'rgba(255,180,90,0.08)' -draw "circle 420,300 420,760" \
  -fill 'rgba(255,255,255,0.04)' -draw "circle 1620,900 1620,1300" \
  -quality 90 "$WALL/Korvane-02.jpg"

# ---------------------------------------------------------------- web tiles
# Starting picture of every bookmark tile (replaced by the site's screenshot
# when one can be taken).
png -size 626x402 "gradient:#1d3557-#0b1a2e" -fill none -stroke "$ACCENT" -strokewidth 10 \
  -draw "circle 313,201 313,81" -draw "ellipse 313,201 55,120 0,360" \
  -draw "line 193,201 433,201" -draw "line 208,141 418,141" -draw "line 208,261 418,261" \
  "$IMG/url.png"
