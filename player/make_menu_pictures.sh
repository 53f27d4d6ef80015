#!/usr/bin/env bash
# Draws the pictures of the player's popup menus with ImageMagick into pictures/:
#   bitmap_44.bmp + toolbar_44.bin  the menu icons: 25 images of 16 x 16 in one strip, and the
#                                   toolbar resource naming the command of each image
#   bitmap_45.bmp                   the tear-off strip's close button: normal, pressed (12 x 12)
#   bitmap_35.bmp                   the track list's scroll arrows: down, up, down dimmed, up dimmed
#                                   (9 x 6)
#   bitmap_34.bmp                   the tray menu's side bar
# Magenta (#ff00ff) is the transparent colour of every strip. Run it to draw them again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/pictures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
M='#ff00ff'
K='#202020'

icon() {  # icon <name> <draw args...>
  local name=$1
  shift
  convert -size 16x16 xc:"$M" +antialias "$@" -type TrueColor "$work/$name.bmp"
}

# In image order: the commands of toolbar_44.bin below.
icon 01 -fill "$K" -draw 'polygon 8,3 8,13 2,8' -draw 'polygon 14,3 14,13 8,8'                  # 32006 skip back
icon 02 -fill "$K" -draw 'polygon 2,3 2,13 8,8' -draw 'polygon 8,3 8,13 14,8'                   # 32005 skip forward
icon 03 -fill "$K" -draw 'rectangle 2,3 3,13' -draw 'polygon 13,3 13,13 5,8'                    # 32032 previous
icon 04 -fill "$K" -draw 'rectangle 12,3 13,13' -draw 'polygon 3,3 3,13 11,8'                   # 32033 next
icon 05 -fill "$K" -draw 'polygon 8,2 14,9 2,9' -draw 'rectangle 2,11 14,13'                    # 32023 eject
icon 06 -fill '#2e9e4f' -draw 'polygon 2,3 2,13 8,8' -fill "$K" -draw 'rectangle 10,3 11,13' -draw 'rectangle 13,3 14,13'  # 32020 play/pause
icon 07 -fill "$K" -draw 'rectangle 3,3 12,12'                                                  # 32018 stop
icon 08 -fill '#2e9e4f' -stroke "$K" -draw 'polygon 4,2 4,13 13,8'                               # 32027 current track
icon 09 -fill '#ffffff' -stroke "$K" -draw 'polygon 4,2 4,13 13,8'                               # 32045 current track, hot
icon 10 -fill none -stroke '#1f5fa8' -strokewidth 2 -draw 'circle 6,6 6,2' -draw 'line 9,9 14,14' # 32136 look up
icon 11 -fill '#1f5fa8' -draw 'polygon 8,1 14,8 10,8 10,14 6,14 6,8 2,8'                        # 32137 submit
icon 12 -fill '#808080' -draw 'circle 8,8 8,2' -fill "$M" -draw 'circle 8,8 8,6'                # 32028
icon 13 -fill '#808080' -draw 'rectangle 2,4 14,12' -fill '#ffffff' -draw 'rectangle 4,6 12,10' # 32030
icon 14 -stroke '#c03030' -strokewidth 2.5 -draw 'line 3,3 13,13' -draw 'line 13,3 3,13'        # 32022 exit
icon 15 -fill none -stroke "$K" -strokewidth 1.5 -draw 'arc 2,3 14,13 200,520' -fill "$K" -stroke none -draw 'polygon 10,1 14,4 10,6'  # 32012 continuous
icon 16 -stroke "$K" -strokewidth 1.5 -draw 'line 2,4 13,12' -draw 'line 2,12 13,4' -fill "$K" -stroke none -draw 'polygon 14,2 14,6 10,3' -draw 'polygon 14,14 14,10 10,13'  # 32013 random
icon 17 -fill '#3a7bd5' -draw 'circle 8,8 8,1' -fill '#ffffff' -draw 'circle 8,8 8,6'            # 32001
icon 18 -fill '#7d4fb0' -draw 'rectangle 3,2 13,14' -fill '#ffffff' -draw 'rectangle 5,4 11,5' -draw 'rectangle 5,7 11,8'  # 32031 catalog
icon 19 -fill '#3a7bd5' -draw 'polygon 2,2 14,2 8,14'                                           # 32034
icon 20 -fill '#3a7bd5' -draw 'polygon 2,14 14,14 8,2'                                          # 32035
icon 21 -fill '#e3b341' -stroke "$K" -draw 'polygon 1,4 6,4 7,6 14,6 14,13 1,13'                # 32037 open
icon 22 -fill '#e3b341' -stroke "$K" -draw 'polygon 1,4 6,4 7,6 14,6 14,13 1,13' -fill none -stroke '#1f5fa8' -strokewidth 1.5 -draw 'circle 9,9 9,7'  # 32038 explore
icon 23 -fill '#707070' -draw 'circle 8,8 8,2' -fill "$M" -draw 'circle 8,8 8,5' -fill '#707070' -draw 'rectangle 7,0 9,15' -draw 'rectangle 0,7 15,9' -fill "$M" -draw 'circle 8,8 8,6'  # 32138 preferences
icon 24 -fill "$K" -draw 'circle 5,12 5,9' -draw 'rectangle 7,2 8,12' -draw 'polygon 8,2 13,4 13,6 8,4'  # 32139 track properties
icon 25 -fill '#2e9e4f' -draw 'rectangle 2,2 13,13' -fill '#ffffff' -draw 'rectangle 4,4 11,11' # 32047
convert "$work"/[0-9][0-9].bmp +append -type TrueColor BMP3:"$out/bitmap_44.bmp"

# The toolbar resource: version 1, image width and height, count, the command of each image
# (16-bit little-endian words).
python3 - "$out/toolbar_44.bin" <<'P'
import struct, sys
ids = [32006, 32005, 32032, 32033, 32023, 32020, 32018, 32027, 32045, 32136, 32137, 32028, 32030,
       32022, 32012, 32013, 32001, 32031, 32034, 32035, 32037, 32038, 32138, 32139, 32047]
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<4H", 1, 16, 16, len(ids)) + struct.pack(f"<{len(ids)}H", *ids))
P

# Close button, normal and pressed.
convert -size 12x12 xc:"$M" +antialias -fill '#d8d8d8' -stroke '#606060' -draw 'rectangle 0,0 11,11' \
  -stroke "$K" -strokewidth 1.5 -draw 'line 3,3 8,8' -draw 'line 8,3 3,8' -type TrueColor "$work/c0.bmp"
convert -size 12x12 xc:"$M" +antialias -fill '#a8a8a8' -stroke '#303030' -draw 'rectangle 0,0 11,11' \
  -stroke "$K" -strokewidth 1.5 -draw 'line 4,4 9,9' -draw 'line 9,4 4,9' -type TrueColor "$work/c1.bmp"
convert "$work/c0.bmp" "$work/c1.bmp" +append -type TrueColor BMP3:"$out/bitmap_45.bmp"

# Scroll arrows: down, up, down dimmed, up dimmed.
convert -size 9x6 xc:"$M" +antialias -fill "$K" -draw 'polygon 0,0 8,0 4,4' -type TrueColor "$work/a0.bmp"
convert -size 9x6 xc:"$M" +antialias -fill "$K" -draw 'polygon 0,5 8,5 4,1' -type TrueColor "$work/a1.bmp"
convert -size 9x6 xc:"$M" +antialias -fill '#a0a0a0' -draw 'polygon 0,0 8,0 4,4' -type TrueColor "$work/a2.bmp"
convert -size 9x6 xc:"$M" +antialias -fill '#a0a0a0' -draw 'polygon 0,5 8,5 4,1' -type TrueColor "$work/a3.bmp"
convert "$work"/a0.bmp "$work"/a1.bmp "$work"/a2.bmp "$work"/a3.bmp +append -type TrueColor BMP3:"$out/bitmap_35.bmp"

# Side bar: the program's name upwards on a dark gradient, 22 pixels wide; the menu fills the
# part above it with black.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
convert -size 160x22 gradient:'#0b1a2e-#1d3557' -rotate 90 -rotate 180 \
  \( -size 160x22 xc:none -font "$font" -pointsize 14 -fill '#f1faee' -gravity west -annotate +8+0 'Velmorin' -rotate -90 \) \
  -gravity south -composite -type TrueColor BMP3:"$out/bitmap_34.bmp"
