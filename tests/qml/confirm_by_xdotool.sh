#!/usr/bin/env bash
# Synthetic clicks under Xvfb on the real program and the virtual probe: a click on the firmware
# update item, then clicks landing on "Да" as the question appears (and a press made before it
# could be answered), start nothing; a separate click afterwards starts the update.
#   confirm_by_xdotool.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/xdotool_window.sh"
updates() { grep -c "Start bootloader" logFile.txt || true; }

# Positions in the 625 x 435 window: the version box, the first item of the menu under it, and
# "Да" of the question centred in the window.
xdotool mousemove 370 30 click 1
sleep 0.5
xdotool mousemove 300 70 click 1
xdotool mousemove 384 258 click 1 click 1
sleep 0.1
xdotool mousedown 1
sleep 0.8
xdotool mouseup 1
sleep 1
[ "$(updates)" = 0 ] || { echo "FAIL: an update started without a deliberate answer"; exit 1; }
xdotool mousemove 384 258 click 1
# The update starts within a bounded wait (20 s), however loaded the machine.
for ((i = 0; i < 100; i++)); do
  [ "$(updates)" = 0 ] || break
  sleep 0.2
done
[ "$(updates)" = 1 ] || { echo "FAIL: the deliberate click on Да started no update"; exit 1; }
echo "PASS: only the separate click on Да started the update"
