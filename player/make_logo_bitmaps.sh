#!/bin/sh
# Draws the start-up logo (pictures/bitmap_33.bmp) and its transparency mask
# (pictures/bitmap_32.bmp) with ImageMagick: a disc and the program's name on a dark band. The
# mask is white (desktop shows through) at the edges, black (the logo) in the middle, with a soft
# edge between. Both are 24-bit BMPs of the same size. Run it to draw them again.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/pictures"
mkdir -p "$out"
W=360
H=160
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

convert -size ${W}x${H} gradient:'#1d3557-#0b1a2e' \
  -fill '#c9d6df' -stroke '#8aa1b1' -strokewidth 2 -draw "circle 80,80 80,22" \
  -fill '#e9eef2' -stroke none -draw "circle 80,80 80,40" \
  -fill '#7fb3d5' -draw "circle 80,80 80,58" \
  -fill '#0b1a2e' -draw "circle 80,80 80,71" \
  -font "$font" -pointsize 34 -fill '#f1faee' -annotate +148+88 'Velmorin' \
  -font "$font" -pointsize 14 -fill '#a8dadc' -annotate +151+112 'CD player' \
  -type TrueColor BMP3:"$out/bitmap_33.bmp"

convert -size ${W}x${H} xc:white \
  -fill black -draw "roundrectangle 14,14 $((W - 15)),$((H - 15)) 28,28" \
  -blur 0x6 \
  -type TrueColor BMP3:"$out/bitmap_32.bmp"
