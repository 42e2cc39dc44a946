#!/usr/bin/env bash
# The same window on Linux and on Windows (under Wine): the Linux build's renderer and the Windows
# build's draw the mixer window off screen with the same rows, light and dark; every control must
# sit in the same box, and outside the text (where the fonts differ) the pixels must agree.
#   look_test.sh WINE WINDOWS_RENDERER LINUX_RENDERER [KEEP_FOLDER]
set -uo pipefail
wine="$1" windows="$2" linux="$3" keep="${4:-}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
status=0
for theme in light dark; do
  MIXER_HOST=headless XDG_CONFIG_HOME="$dir/config" "$linux" "$theme" "$dir/linux-$theme.png" || exit 1
  MIXER_HOST=headless "$wine" "$windows" "$theme" "Z:${dir//\//\\}\\windows-$theme.png" 2>/dev/null | tr -d '\r' || exit 1
  echo "$theme:"
  "$linux" --compare "$dir/linux-$theme.png" "$dir/windows-$theme.png" || status=1
  if [ -n "$keep" ]; then cp "$dir/linux-$theme.png" "$dir/windows-$theme.png" "$keep/"; fi
done
exit $status
