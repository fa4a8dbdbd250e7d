#!/bin/bash
# Creates a few sample app packages for the demo:
#   tools/sample_apps.sh <root>
# writes <root>/usr/local/Stallhouse/<package>/ with a tile descriptor in
# kvlumbra/, its picture (626x402, made with ImageMagick 6) and an
# environment file in CONTROL/.  The descriptors name the appliance's own
# paths (/usr/local/Stallhouse/...), as seen once <root> is the system root.
# Each app starts `fakewin`, a window with the tile's name in the size the
# launcher fills in, so that it covers the screen as the appliance's apps do.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 <root>" >&2
  exit 2
fi
ROOT=$1
APPS=/usr/local/Stallhouse
IM=/usr/bin/convert-im6.q16
[ -x "$IM" ] || { echo "$0: $IM missing (install imagemagick)" >&2; exit 1; }

# package | tile name | filter (1 video, 2 social, "" none) | top colour | bottom colour
SAMPLES=(
  "movieplayer|Movies|1|#1565c0|#0d2b5e"
  "musicbox|Music|1|#c62828|#5e0d0d"
  "chatroom|Chat|2|#2e7d32|#0f3d12"
  "photoframe|Photos||#ef6c00|#6e3000"
  "weather|Weather||#00838f|#003d42"
)

json_string() {
  # JSON string of $1 (the sample texts hold no control characters)
  local s=${1//\\/\\\\}
  printf '"%s"' "${s//\"/\\\"}"
}

picture() {
  local out=$1 text=$2 top=$3 bottom=$4
  if ! "$IM" -size 626x402 "gradient:$top-$bottom" -font DejaVu-Sans-Bold -pointsize 72 \
        -fill white -gravity center -annotate +0+0 "$text" "$out" 2>/dev/null; then
    # without that font: the default one
    "$IM" -size 626x402 "gradient:$top-$bottom" -pointsize 72 -fill white \
      -gravity center -annotate +0+0 "$text" "$out"
  fi
}

for entry in "${SAMPLES[@]}"; do
  IFS='|' read -r pkg name sort top bottom <<< "$entry"
  dir=$ROOT$APPS/$pkg
  mkdir -p "$dir/kvlumbra" "$dir/CONTROL"
  printf 'export SAMPLE_APP=%s\n' "$pkg" > "$dir/CONTROL/env.sh"
  picture "$dir/kvlumbra/$pkg.png" "$name" "$top" "$bottom"
  {
    printf '{\n  "app": {\n'
    printf '    "name": %s,\n' "$(json_string "$name")"
    printf '    "icon": %s,\n' "$(json_string "$APPS/$pkg/kvlumbra/$pkg.png")"
    printf '    "envi": %s,\n' "$(json_string "$APPS/$pkg/CONTROL/env.sh")"
    printf '    "exec": %s,\n' "$(json_string "fakewin --name '$name' --size \${RESOLUTION_W}x\${RESOLUTION_H}")"
    printf '    "desc": %s,\n' "$(json_string "Sample app $name")"
    printf '    "show": "true",\n'
    printf '    "ctrl": "fakewin",\n'
    printf '    "sort": %s\n' "$(json_string "$sort")"
    printf '  }\n}\n'
  } > "$dir/kvlumbra/$pkg.json"
  echo "sample app: $dir/kvlumbra/$pkg.json"
done
