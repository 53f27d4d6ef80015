#!/usr/bin/env bash
# Draws the player's tray icons (32 x 32 PNG, transparent) with ImageMagick into pictures/:
#   36 data disc (a disc with a document), 37 no disc (an empty dashed ring),
#   38/39 paused (two frames: pause bars on the disc, then dimmed bars),
#   40/41 playing (two frames: the disc's shine on two sides, with a play triangle),
#   42 idle (a disc with a stop square).
# Run it to regenerate the pictures.
set -euo pipefail
out="$(dirname "$0")/pictures"
mkdir -p "$out"

disc() {  # disc <fill> <shine angle start> <file> <extra draw args...>
  local fill=$1 shine=$2 file=$3
  shift 3
  convert -size 32x32 xc:none \
    -fill "$fill" -stroke '#202020' -strokewidth 1.5 -draw 'circle 16,16 16,2' \
    -fill 'rgba(255,255,255,0.55)' -stroke none -draw "arc 5,5 27,27 $shine,$((shine + 50))" \
    -fill '#f4f4f4' -stroke '#202020' -strokewidth 1 -draw 'circle 16,16 16,12.5' \
    "$@" "$out/$file"
}

disc '#3a7bd5' 200 png_42.png -fill '#202020' -stroke none -draw 'rectangle 20,20 29,29'
disc '#2e9e4f' 200 png_40.png -fill '#ffffff' -stroke '#202020' -strokewidth 1 -draw 'polygon 19,18 19,30 30,24'
disc '#2e9e4f' 20 png_41.png -fill '#ffffff' -stroke '#202020' -strokewidth 1 -draw 'polygon 19,18 19,30 30,24'
disc '#e39a1c' 200 png_38.png -fill '#202020' -stroke none -draw 'rectangle 19,18 22,30' -draw 'rectangle 26,18 29,30'
disc '#e39a1c' 200 png_39.png -fill '#8a8a8a' -stroke none -draw 'rectangle 19,18 22,30' -draw 'rectangle 26,18 29,30'
disc '#7d4fb0' 200 png_36.png -fill '#ffffff' -stroke '#202020' -strokewidth 1 -draw 'rectangle 18,15 29,30' \
  -stroke '#606060' -draw 'line 20,19 27,19' -draw 'line 20,22 27,22' -draw 'line 20,25 27,25'
convert -size 32x32 xc:none -fill none -stroke '#606060' -strokewidth 2 -draw 'stroke-dasharray 4 3 circle 16,16 16,3' \
  -fill '#606060' -stroke none -draw 'circle 16,16 16,13.5' -fill none -stroke '#c03030' -strokewidth 2.5 \
  -draw 'line 7,25 25,7' "$out/png_37.png"
# The suite's application icon (icon 1 of the English library, the big icon of resizable dialogs)
# is the idle disc.
cp "$out/png_42.png" "$(dirname "$0")/../nls/en/pictures/icon_1.png"
