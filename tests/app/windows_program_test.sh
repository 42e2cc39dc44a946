#!/usr/bin/env bash
# The Windows program under Wine: its command line, and its window on the display (run under
# xvfb-run) with Wine's audio on a private PulseAudio: the window named "Volume Mixer" appears and
# stays until it is closed.
#   windows_program_test.sh WINE PROGRAM VERSION
set -uo pipefail
wine="$1" program="$2" version="$3"
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$wine" "$program" --version 2>/dev/null | tr -d '\r') || fail "--version exited with $?"
[ "$out" = "volume-mixer $version" ] || fail "--version printed '$out'"
echo "--version: $out"
"$wine" "$program" --help 2>/dev/null | tr -d '\r' | grep -q "^Usage: volume-mixer" || fail "--help printed no usage"
echo "--help: usage printed"
"$wine" "$program" --bogus >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option did not end with 2"

source "$here/private_audio.sh"
dir=$(mktemp -d)
home=$HOME
audio_start "$dir" || fail "no private PulseAudio"
export HOME=$home
"$wine" "$program" >"$dir/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; audio_stop; rm -rf "$dir"' EXIT
window=""
for _ in $(seq 1 150); do
  window=$(xdotool search --name '^Volume Mixer$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 $pid 2>/dev/null || fail "the program ended: $(cat "$dir/program.log")"
  sleep 0.2
done
[ -n "$window" ] || fail "no window named Volume Mixer"
sleep 2
kill -0 $pid 2>/dev/null || fail "the program ended after showing its window"
geometry=$(xdotool getwindowgeometry "$window" | tr '\n' ' ')
echo "window: $geometry"
exit 0
