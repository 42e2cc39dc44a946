#!/usr/bin/env bash
# The program in a real window on the display in $DISPLAY: a click on a button and a key press
# reach it, as seen through its control-tree dump; ends with a screenshot for people to look at.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
dump="$work/tree.json"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

MIXER_TREE_DUMP="$dump" "$bin" &
pid=$!

query() { python3 -c "import json,sys; d=json.load(open('$dump')); $1" 2>/dev/null; }
find_ctl='
def find(cs, n):
    for c in cs:
        if c["name"] == n: return c
        r = find(c["children"], n)
        if r: return r
'
wait_for() { # python expression over d, timeout seconds
  for _ in $(seq 1 $(( $2 * 10 ))); do
    if [ -f "$dump" ] && query "$find_ctl
sys.exit(0 if ($1) else 1)"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  [ -f "$dump" ] && cat "$dump" >&2
  return 1
}

wait_for 'd["windows"] and d["windows"][0]["visible"]' 20
center() { query "$find_ctl
b = find(d['windows'][0]['controls'], '$1')['bounds']; print(b['left'] + b['width'] // 2, b['top'] + b['height'] // 2)"; }

read -r x y < <(center Second)
xdotool mousemove "$x" "$y" click 1
wait_for 'find(d["windows"][0]["controls"], "Status")["text"] == "Clicked Second (1)"' 10
echo "click reached the button"

xdotool key a
wait_for 'find(d["windows"][0]["controls"], "Status")["text"] == "Key 65"' 10
echo "key reached the focused button"

if [ -n "${MIXER_SCREENSHOT:-}" ]; then import -window root "$MIXER_SCREENSHOT" && echo "screenshot: $MIXER_SCREENSHOT"; fi
