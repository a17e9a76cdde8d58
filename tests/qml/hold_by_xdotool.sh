#!/usr/bin/env bash
# The eraser's hold under Xvfb, with real synthetic input on the real program and the virtual
# probe: a display without vertical sync runs animations fast, and the hold must still last a
# second of the clock. A press held 0.8 s starts nothing; held on, the erase starts once.
#   hold_by_xdotool.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/xdotool_window.sh"
tasks() { grep -c "Debugger thread start" logFile.txt || true; }

# The eraser on the first tab of the 625 x 435 window.
xdotool mousemove 260 165 mousedown 1
sleep 0.8
[ "$(tasks)" = 0 ] || { xdotool mouseup 1; echo "FAIL: the erase started before a second of holding"; exit 1; }
for ((i = 0; i < 50 && $(tasks) == 0; i++)); do sleep 0.1; done
xdotool mouseup 1
[ "$(tasks)" = 1 ] || { echo "FAIL: holding on did not start the erase once (started $(tasks))"; exit 1; }
echo "PASS: the erase started after a full second of holding, once"
