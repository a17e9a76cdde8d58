#!/bin/sh
# Installs the build into a scratch root as the package does (prefix /usr) and checks it:
#   install_layout.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr > /dev/null

for f in usr/lib/vexlo/Vexlo usr/share/applications/vexlo.desktop \
         usr/share/icons/hicolor/128x128/apps/vexlo.png usr/lib/udev/rules.d/70-vexlo-probe.rules; do
  [ -f "$root/$f" ] || fail "$f is not installed"
done
[ "$(readlink "$root/usr/bin/vexlo")" = "../lib/vexlo/Vexlo" ] || fail "usr/bin/vexlo is not the link to the program"
for package in plastic ceramic; do
  ls "$root/usr/lib/vexlo/flashloaders_$package/"*.flash > /dev/null 2>&1 || fail "no loaders for $package"
done
grep -q '^Exec=vexlo$' "$root/usr/share/applications/vexlo.desktop" || fail "the desktop entry does not start vexlo"
grep -q 'SUBSYSTEM=="hidraw".*TAG+="uaccess"' "$root/usr/lib/udev/rules.d/70-vexlo-probe.rules" \
  || fail "the udev rule does not give the seat user the probe's hidraw device"

[ "$("$root/usr/bin/vexlo" --version)" = "Vexlo 2.0.0" ] || fail "the installed program does not start"

# Through the link, the program finds the loaders beside its real location and programs a chip.
if [ -x "$build/sim/vexlo-sim" ]; then
  out=$("$source/scripts/with-sim" --build "$build" --target azurin -- \
        "$root/usr/bin/vexlo" -l FlashAzurin -c program -i "$build/examples/itm_hello_azurin.hex" 2>&1) \
    || fail "programming with the installed program: $out"
  echo "$out" | grep -q '^OK: ПО успешно загружено$' || fail "no success line: $out"
fi
echo "installed layout OK"
