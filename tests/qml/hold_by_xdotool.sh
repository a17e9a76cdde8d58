#!/usr/bin/env bash
# The eraser's hold under Xvfb, with real synthetic input on the real program and the virtual
# probe: a display without vertical sync runs animations fast, and the hold must still last a
# second of the clock. A press held 0.8 s starts nothing; held on, the erase starts once.
#   hold_by_xdotool.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ -z "${under_xvfb:-}" ]; then
  under_xvfb=1 exec xvfb-run -a -s "-screen 0 1000x700x24" "$0" "$@"
fi
work="$(mktemp -d)"
# The window is ended by its own id (with-sim waits for it, then stops the probe).
trap '[ -f "$work/vexlo.pid" ] && kill "$(cat "$work/vexlo.pid")" 2> /dev/null; wait; rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=xcb
unset QT_QUICK_BACKEND
"$root/scripts/with-sim" --build "$build" --target azurin -- \
  sh -c 'echo $$ > vexlo.pid; exec "$0" -d' "$build/Vexlo" > out.txt 2>&1 &
id=""
for ((i = 0; i < 300; i++)); do  # up to a minute: a sanitizer build starts slowly
  id="$(xdotool search --onlyvisible --name '^Vexlo v2.0.0$' 2> /dev/null | head -1 || true)"
  [ -n "$id" ] && break
  sleep 0.2
done
[ -n "$id" ] || { echo "no window"; exit 1; }
xdotool windowmove "$id" 0 0
sleep 1
tasks() { grep -c "Debugger thread start" logFile.txt || true; }

# The eraser on the first tab of the 625 x 435 window.
xdotool mousemove 260 165 mousedown 1
sleep 0.8
[ "$(tasks)" = 0 ] || { xdotool mouseup 1; echo "FAIL: the erase started before a second of holding"; exit 1; }
for ((i = 0; i < 50 && $(tasks) == 0; i++)); do sleep 0.1; done
xdotool mouseup 1
[ "$(tasks)" = 1 ] || { echo "FAIL: holding on did not start the erase once (started $(tasks))"; exit 1; }
echo "PASS: the erase started after a full second of holding, once"
