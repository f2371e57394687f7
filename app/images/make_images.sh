#!/bin/sh
# Draws the banner and the button glyphs of the main window and the file chooser with
# ImageMagick. The PNG files are kept in the repository; run this only to change them.
set -e
cd "$(dirname "$0")"
FONT=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
FONT_REG=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf

# Banner, 628 x 147, 256 colours.
convert -size 628x147 gradient:'#0b2a5b'-'#1f6fb5' \
    -fill none -stroke '#9fd3ff' -strokewidth 3 \
    -draw "path 'M 14,118 Q 30,92 46,118 T 78,118 T 110,118'" \
    -stroke '#ffffff' -strokewidth 4 -draw "line 62,40 62,108" \
    -draw "line 46,56 62,40" -draw "line 78,56 62,40" \
    -fill '#ffcc33' -stroke none -draw "circle 62,40 62,34" \
    -fill none -stroke '#ffcc33' -strokewidth 2 \
    -draw "arc 42,22 82,58 200,340" -draw "arc 30,12 94,68 205,335" \
    -stroke none -fill white -font "$FONT" -pointsize 33 \
    -annotate +128+70 'MERO/KOVI Firmware Upload' \
    -fill '#cfe8ff' -font "$FONT_REG" -pointsize 19 \
    -annotate +130+104 'Transceiver Tools  -  serial bus flash loader' \
    -fill '#ffcc33' -draw "rectangle 128,116 608,119" \
    -colors 256 PNG8:banner.png

# File chooser picture, 240 x 56.
convert -size 240x56 gradient:'#0b2a5b'-'#1f6fb5' \
    -fill '#ffcc33' -stroke '#8a6d00' -strokewidth 1 \
    -draw "polygon 12,16 26,16 30,20 50,20 50,44 12,44" \
    -stroke none -fill white -font "$FONT" -pointsize 22 -annotate +62+36 'Select a File' \
    -colors 256 PNG8:chooser.png

glyph() { convert -size 24x24 xc:none "$@"; }

# Close: a door with an arrow out.
glyph -fill '#b07030' -stroke '#503010' -draw "rectangle 3,2 13,22" \
    -fill '#ffd040' -stroke none -draw "circle 11,12 11,11" \
    -stroke '#c00000' -strokewidth 2 -draw "line 14,12 22,12" \
    -fill '#c00000' -stroke none -draw "polygon 22,12 18,8 18,16" close.png
# Start: a green triangle.
glyph -fill '#20a040' -stroke '#0b5a20' -draw "polygon 6,3 21,12 6,21" start.png
# Use address: a green tick.
glyph -fill none -stroke '#189030' -strokewidth 4 -draw "polyline 3,13 9,19 21,5" tick.png
# Search: a magnifier.
glyph -fill '#d8ecff' -stroke '#203060' -strokewidth 2 -draw "circle 9,9 9,3" \
    -strokewidth 4 -draw "line 14,14 21,21" search.png
# Choose the file: a folder.
glyph -fill '#f0c040' -stroke '#806000' -draw "polygon 2,5 9,5 11,8 21,8 21,20 2,20" \
    -fill '#ffe080' -draw "polygon 2,10 21,10 21,20 2,20" folder.png
# Start upload: an arrow up into a chip.
glyph -fill '#404040' -stroke none -draw "rectangle 4,15 19,21" \
    -stroke '#404040' -draw "line 7,21 7,23" -draw "line 11,21 11,23" -draw "line 15,21 15,23" \
    -fill '#1f6fb5' -stroke none -draw "polygon 12,1 19,8 15,8 15,13 9,13 9,8 5,8" upload.png
