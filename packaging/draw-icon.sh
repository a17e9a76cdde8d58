#!/usr/bin/env bash
# Draws the program's icon for the desktop entry (128 x 128) with ImageMagick; the PNG is committed.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 128x128 xc:none \
    -fill '#1b1e24' -stroke '#FF8221' -strokewidth 6 -draw "roundrectangle 5,5 122,122 22,22" \
    -stroke '#8E97A5' -strokewidth 5 -draw "line 30,100 98,100" \
    -stroke none -fill '#FF8221' -draw "polygon 24,26 46,26 64,78 82,26 104,26 74,94 54,94" \
    vexlo.png
