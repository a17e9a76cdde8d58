#!/usr/bin/env bash
# Draws the window's icons (64 x 64, transparent) with ImageMagick. The PNGs are committed;
# run this again after changing a drawing. Colours read on the dark and the light theme alike.
set -euo pipefail
cd "$(dirname "$0")"

ACCENT='#FF8221'
GREY='#8E97A5'
DARK='#4A525E'
FONT=DejaVu-Sans-Bold

icon() { # name, then ImageMagick drawing options
    local name=$1; shift
    convert -size 64x64 xc:none "$@" "$name.png"
}

# Pins on the left and right sides of a chip, for the program and memory icons.
pins() { # x-left x-right y0 step count
    local out="" y
    for ((i = 0; i < $5; i++)); do
        y=$(($3 + i * $4))
        out+=" line $1,$y $(($1 + 6)),$y line $2,$y $(($2 + 6)),$y"
    done
    echo "$out"
}

# Program tab: a memory chip with an arrow pointing into it.
icon memory -stroke "$GREY" -strokewidth 3 -draw "$(pins 8 50 30 8 4)" \
    -fill "$DARK" -stroke "$GREY" -strokewidth 2 -draw "roundrectangle 14,24 50,60 4,4" \
    -stroke none -fill "$ACCENT" -draw "polygon 22,12 42,12 42,2 22,2" -draw "polygon 16,12 48,12 32,26"

# SWO tab: a text window with lines of text.
icon text_viewer -fill "$DARK" -stroke "$GREY" -strokewidth 2 -draw "roundrectangle 6,8 58,56 4,4" \
    -fill "$GREY" -stroke none -draw "rectangle 7,9 57,16" \
    -stroke "$ACCENT" -strokewidth 3 -draw "line 13,25 43,25 line 13,33 51,33 line 13,41 35,41 line 13,49 45,49"

# CPU tab: a square chip with pins on every side.
cpu_pins=""
for p in 20 28 36 44; do
    cpu_pins+=" line $p,4 $p,12 line $p,52 $p,60 line 4,$p 12,$p line 52,$p 60,$p"
done
icon cpu -stroke "$GREY" -strokewidth 3 -draw "$cpu_pins" \
    -fill "$DARK" -stroke "$GREY" -strokewidth 2 -draw "roundrectangle 12,12 52,52 4,4" \
    -fill "$ACCENT" -stroke none -draw "roundrectangle 22,22 42,42 2,2"

# Settings: a gear.
gear=""
for a in 0 45 90 135; do
    gear+=" translate 32,32 rotate $a rectangle -5,-27 5,27 rotate -$a translate -32,-32"
done
icon settings -fill "$GREY" -stroke none -draw "$gear" -draw "circle 32,32 32,12" \
    -fill "$ACCENT" -draw "circle 32,32 32,22" -fill "$DARK" -draw "circle 32,32 32,27"

# Help: a question mark in a ring.
icon help -fill none -stroke "$GREY" -strokewidth 4 -draw "circle 32,32 32,6" \
    -stroke none -fill "$ACCENT" -font "$FONT" -pointsize 38 -gravity center -annotate +0+2 "?"

# Open file: a page with a folded corner.
icon file -fill "$DARK" -stroke "$GREY" -strokewidth 2 -draw "polygon 14,4 40,4 52,16 52,60 14,60" \
    -fill "$GREY" -draw "polygon 40,4 40,16 52,16" \
    -stroke "$ACCENT" -strokewidth 3 -draw "line 21,28 45,28 line 21,37 45,37 line 21,46 37,46"

# Write: an arrow going down into a chip.
icon program -stroke "$GREY" -strokewidth 3 -draw "$(pins 8 50 40 7 3)" \
    -fill "$DARK" -stroke "$GREY" -strokewidth 2 -draw "roundrectangle 14,34 50,62 4,4" \
    -stroke none -fill "$ACCENT" -draw "rectangle 27,2 37,20" -draw "polygon 18,18 46,18 32,34"

# Verify: a page with a check mark.
icon verify -fill "$DARK" -stroke "$GREY" -strokewidth 2 -draw "polygon 10,4 36,4 46,14 46,60 10,60" \
    -fill "$GREY" -draw "polygon 36,4 36,14 46,14" \
    -stroke "$ACCENT" -strokewidth 7  -draw "line 22,38 32,50 line 32,50 56,22"

# Erase: an eraser lying on a line.
icon eraser -stroke none -fill "$GREY" -draw "translate 32,32 rotate -35 roundrectangle -24,-11 4,11 3,3" \
    -fill "$ACCENT" -draw "translate 32,32 rotate -35 roundrectangle 2,-11 24,11 3,3" \
    -stroke "$GREY" -strokewidth 3 -draw "line 8,58 56,58"

# Read to file: an arrow going down into a tray.
icon download -stroke none -fill "$ACCENT" -draw "rectangle 27,4 37,28" -draw "polygon 16,26 48,26 32,44" \
    -stroke "$GREY" -strokewidth 5 -draw "line 8,40 8,56 line 8,56 56,56 line 56,56 56,40"

# Reset: a circular arrow around the RESET line's pulse.
icon reset -fill none -stroke "$GREY" -strokewidth 6 -draw "arc 10,10 54,54 -60,230" \
    -stroke none -fill "$ACCENT" -draw "polygon 40,2 56,16 36,22" \
    -stroke "$ACCENT" -strokewidth 3 -draw "line 20,38 26,38 line 26,38 26,26 line 26,26 38,26 line 38,26 38,38 line 38,38 44,38"
