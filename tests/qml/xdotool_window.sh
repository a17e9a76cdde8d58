# Sourced by the xdotool tests (after `set -euo pipefail`, with $0 the test and $1 the build
# folder): re-runs the test under Xvfb, starts the real program with -d on a virtual azurin probe
# in a scratch folder, and sets `id` to its window, placed at 0,0. logFile.txt is in the folder.
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ -z "${under_xvfb:-}" ]; then
  under_xvfb=1 exec xvfb-run -a -s "-screen 0 1000x700x24" "$0" "$@"
fi
work="$(mktemp -d)"
# The window is ended by its own id (with-sim waits for it, then stops the probe).
trap '[ -f "$work/vexlo.pid" ] && kill "$(cat "$work/vexlo.pid")" 2> /dev/null; wait; rm -rf "$work"' EXIT
cd "$work"
# A real window on the X server, whatever platform the other window tests run on.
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
