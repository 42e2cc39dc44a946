#!/usr/bin/env bash
# The themed form's slight translucency: under a compositor the window lets the (black) root show
# through at 251/255; without one the window is opaque. Either way the program runs normally.
# Runs on the display in $DISPLAY (xvfb-run gives a fresh one).
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
pid=""
comp=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$comp" ] && kill "$comp" 2>/dev/null && wait "$comp" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"  # a light theme: no stored setting, no desktop portal here
export PULSE_SERVER="unix:$work/no-server"  # no sound server: the window without an output device

# A pixel of the window's background, as the screen shows it (0..255 red channel).
shown_red() {
  local wid x y
  wid="$(xdotool search --sync --name 'Volume Mixer' | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  x=$((X + WIDTH - 6)); y=$((Y + HEIGHT - 6))
  import -window root -crop "1x1+$x+$y" -depth 8 txt:- | sed -n '2p' | sed -E 's/.*\(([0-9]+),.*/\1/'
}

run_once() { # with_compositor
  if [ "$1" = yes ]; then xcompmgr -n & comp=$!; sleep 0.5; fi
  "$bin" & pid=$!
  # Until the first frame is up (slow under the sanitizers), then once more when it has settled.
  local red=0
  for _ in $(seq 1 150); do
    red="$(shown_red)"
    [ "$red" != 0 ] && break
    sleep 0.1
  done
  sleep 0.5
  red="$(shown_red)"
  if [ -n "${MIXER_SCREENSHOT:-}" ] && [ "$1" = yes ]; then import -window root "$MIXER_SCREENSHOT"; fi
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  if [ -n "$comp" ]; then kill "$comp"; wait "$comp" 2>/dev/null || true; comp=""; fi
  echo "$red"
}

opaque="$(run_once no)"
echo "without a compositor: background red $opaque"
[ "$opaque" = 243 ] || { echo "expected the opaque light background 243" >&2; exit 1; }
if command -v xcompmgr >/dev/null; then
  blended="$(run_once yes)"
  echo "with xcompmgr: background red $blended (243 at 251/255 over the root)"
  [ "$blended" -ge 230 ] && [ "$blended" -lt "$opaque" ] || { echo "expected the translucent background" >&2; exit 1; }
fi
