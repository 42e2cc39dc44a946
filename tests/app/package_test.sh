#!/usr/bin/env bash
# The installed program: `cmake --install` puts the program, its desktop entry, its icons and its
# AppStream file where the desktop finds them, and both validators accept them; the Debian
# package declares the run-time libraries (no -dev package), and the program unpacked from it
# into a scratch root starts and shows its window on $DISPLAY.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
tmp="$(mktemp -d)"
trap 'kill $pid 2>/dev/null || true; rm -rf "$tmp"' EXIT
pid=

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
expected="bin/volume-mixer
share/applications/org.vexo.VolumeMixer.desktop
share/icons/hicolor/128x128/apps/volume-mixer.png
share/icons/hicolor/16x16/apps/volume-mixer.png
share/icons/hicolor/22x22/apps/volume-mixer.png
share/icons/hicolor/24x24/apps/volume-mixer.png
share/icons/hicolor/256x256/apps/volume-mixer.png
share/icons/hicolor/32x32/apps/volume-mixer.png
share/icons/hicolor/48x48/apps/volume-mixer.png
share/icons/hicolor/64x64/apps/volume-mixer.png
share/icons/hicolor/scalable/apps/volume-mixer.svg
share/doc/volume-mixer/copyright
share/man/man1/volume-mixer.1.gz
share/metainfo/org.vexo.VolumeMixer.metainfo.xml"
got="$(cd "$tmp/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
[ "$got" = "$(echo "$expected" | LC_ALL=C sort)" ] || { echo "installed files differ:"; echo "$got"; exit 1; }
[ "$(identify -format %wx%h "$tmp/prefix/share/icons/hicolor/48x48/apps/volume-mixer.png")" = 48x48 ] || { echo "48x48 icon is not 48x48"; exit 1; }
desktop-file-validate "$tmp/prefix/share/applications/org.vexo.VolumeMixer.desktop"
appstreamcli validate --no-net "$tmp/prefix/share/metainfo/org.vexo.VolumeMixer.metainfo.xml" >/dev/null
# In the C locale: a machine without the user's locale would add a warning of its own.
LC_ALL=C MANWIDTH=80 man --warnings -l "$tmp/prefix/share/man/man1/volume-mixer.1.gz" 2>&1 >/dev/null | grep . &&
  { echo "the manual page has faults"; exit 1; }
[ "$(LC_ALL=C lexgrog "$tmp/prefix/share/man/man1/volume-mixer.1.gz" | cut -d'"' -f2)" = \
  "volume-mixer - set the volume of the output and of each program playing sound" ] || { echo "the manual page names itself wrong"; exit 1; }
echo "ok: installed files, desktop entry, AppStream file and manual page valid"

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb="$tmp/pkg/volume-mixer_${version}_$(dpkg --print-architecture).deb"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libsdl2-2.0-0 libpulse0 libcairo2 libpangocairo-1.0-0 librsvg2-2 libatk-bridge2.0-0 libcanberra0 fonts-material-design-icons-iconfont; do
  echo "$depends" | grep -q "$lib" || { echo "Depends lacks $lib: $depends"; exit 1; }
done
if echo "$depends" | grep -q -- '-dev'; then echo "Depends names a -dev package: $depends"; exit 1; fi
echo "ok: the package depends on the run-time libraries only"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/share/doc/volume-mixer/copyright ./usr/share/man/man1/volume-mixer.1.gz; do
  echo "$contents" | grep -q " $f\$" || { echo "the package lacks $f"; exit 1; }
done
echo "ok: the package holds its copyright file and manual page"

dpkg-deb -x "$deb" "$tmp/root"
[ "$("$tmp/root/usr/bin/volume-mixer" --version)" = "volume-mixer $version" ]
# No sound server here: the window says so and still opens.
PULSE_SERVER="unix:$tmp/none" XDG_CONFIG_HOME="$tmp/config" "$tmp/root/usr/bin/volume-mixer" 2>"$tmp/log" &
pid=$!
timeout 30 xdotool search --sync --name "Volume Mixer" >/dev/null || { cat "$tmp/log"; echo "no window"; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "ok: the program unpacked from the package starts and shows its window"
