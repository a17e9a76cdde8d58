#!/usr/bin/env bash
# Draws the probe's 20-pin connector for the help window, once per mode (JTAG, SWD, UART),
# with ImageMagick. The PNGs are committed; run this again after changing a drawing.
# Odd pins 1..19 are on the left, even pins 2..20 on the right; pin 1 is Vref, pin 2 NC,
# pins 4..20 GND.
set -euo pipefail
cd "$(dirname "$0")"

W=400 H=360
PANEL='#f4f5f7' BODY='#3a4049' PIN='#c9ced6' TEXT='#1b1e24' SIGNAL='#FF8221' DIM='#7a828e'
FONT=DejaVu-Sans-Bold
TOP=36 STEP=31 BODY_L=168 BODY_R=232

# name, then the signals of pins 3, 5, ..., 19
connector() {
    local name=$1; shift
    local odd=("Vref" "$@")
    local args=(-size ${W}x${H} xc:none -fill "$PANEL" -stroke '#c0c0c0' -draw "roundrectangle 1,1 $((W - 2)),$((H - 2)) 12,12")
    args+=(-fill "$BODY" -stroke none -draw "roundrectangle $BODY_L,$((TOP - 18)) $BODY_R,$((TOP + 9 * STEP + 18)) 6,6")
    # The key notch of the header, on the left side.
    args+=(-fill "$PANEL" -draw "rectangle $((BODY_L - 1)),$((TOP + 4 * STEP - 6)) $((BODY_L + 6)),$((TOP + 5 * STEP + 6))")
    args+=(-font "$FONT" -pointsize 17)
    for ((row = 0; row < 10; row++)); do
        local y=$((TOP + row * STEP)) left=${odd[$row]} right="GND" colour
        [ $row -eq 0 ] && right="NC"
        args+=(-fill "$PIN" -draw "rectangle $((BODY_L + 10)),$((y - 8)) $((BODY_L + 26)),$((y + 8))")
        args+=(-draw "rectangle $((BODY_R - 26)),$((y - 8)) $((BODY_R - 10)),$((y + 8))")
        colour=$SIGNAL
        [ "$left" = NC ] && colour=$DIM
        [ "$left" = Vref ] && colour=$TEXT
        args+=(-fill "$colour" -gravity NorthEast -annotate "+$((W - BODY_L + 44))+$((y - 11))" "$left")
        args+=(-fill "$TEXT" -gravity NorthEast -annotate "+$((W - BODY_L + 8))+$((y - 11))" "$((2 * row + 1))")
        args+=(-fill "$TEXT" -gravity NorthWest -annotate "+$((BODY_R + 8))+$((y - 11))" "$((2 * row + 2))")
        colour=$DIM
        [ "$right" = GND ] && colour=$TEXT
        args+=(-fill "$colour" -gravity NorthWest -annotate "+$((BODY_R + 44))+$((y - 11))" "$right")
    done
    convert "${args[@]}" "$name.png"
}

#          3    5   7      9      11  13   15    17  19
connector jtag TRST TDI TMS  TCK    NC  TDO  RESET NC  NC
connector swd  NC   NC  SWDIO SWDCLK NC SWO  RESET NC  NC
connector uart NC   NC  NC   NC     NC  NC   RESET RX  TX
