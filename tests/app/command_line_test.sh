#!/usr/bin/env bash
# The program's command line: --help and --version answer and exit 0 without a display; an
# unknown option and a missing display are one-line errors with a non-zero exit.
set -u
mixer="$1" version="$2"
fail=0
check() { # what, expected status, expected output (a grep pattern), command...
  local what="$1" want="$2" pattern="$3"; shift 3
  local out status
  out="$("$@" 2>&1)"; status=$?
  if [ "$status" != "$want" ] || ! grep -qE "$pattern" <<<"$out"; then
    echo "FAIL: $what: status $status, output: $out"; fail=1
  else
    echo "ok: $what"
  fi
}
check "--help" 0 '^Usage: volume-mixer \[--help\] \[--version\]' env -u DISPLAY -u WAYLAND_DISPLAY "$mixer" --help
check "--version" 0 "^volume-mixer $version\$" env -u DISPLAY -u WAYLAND_DISPLAY "$mixer" --version
check "an unknown option" 2 "^volume-mixer: unknown option '--frobnicate' \(see --help\)\$" "$mixer" --frobnicate
check "no display" 1 '^volume-mixer: cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set$' \
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$mixer"
# A display named but not there: an error, not a program running unseen on a driver that shows
# nothing.
check "a display that is not there" 1 '^volume-mixer: cannot open the display' \
  env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:4242 PULSE_SERVER=unix:/nonexistent timeout 20 "$mixer"
exit $fail
