#!/usr/bin/env bash
# The installer under Wine: installs silently, puts the program, its uninstaller, the Start-menu
# entry and the system's uninstall entry; the installed program runs; the uninstaller removes all
# of it again. Usage: windows_installer_test.sh <wine> <setup.exe> <version>
set -uo pipefail
wine="$1" setup="$2" version="$3"
fail() { echo "FAIL: $*"; exit 1; }
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
dir="$WINEPREFIX/drive_c/Program Files/Volume Mixer"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Volume Mixer.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VolumeMixer'

"$wine" "$setup" /S || fail "the installer failed ($?)"
echo "installed:"
(cd "$dir" && find . -type f | sort | sed 's/^/  /')
[ -f "$dir/volume-mixer.exe" ] || fail "no volume-mixer.exe"
[ -f "$dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu" ] && echo "  Start menu: Volume Mixer.lnk" || fail "no Start-menu entry"
entry="$("$wine" reg query "$key" /reg:64 2>/dev/null | tr -d '\r')"
echo "$entry" | grep -E "DisplayName|DisplayVersion|UninstallString" | sed 's/^ */  /'
echo "$entry" | grep -q "DisplayVersion.*REG_SZ.*$version" || fail "no uninstall entry with the version"
out="$("$wine" "$dir/volume-mixer.exe" --version 2>/dev/null | tr -d '\r')"
[ "$out" = "volume-mixer $version" ] || fail "the installed program says '$out'"

# The uninstaller copies itself away and runs from there: wait for its work to show.
"$wine" "$dir/uninstall.exe" /S || fail "the uninstaller failed ($?)"
for _ in $(seq 1 150); do
  [ -e "$dir" ] || break
  sleep 0.2
done
[ ! -e "$dir" ] || fail "left behind: $(cd "$dir" && find . | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the Start-menu entry is left"
"$wine" reg query "$key" /reg:64 >/dev/null 2>&1 && fail "the uninstall entry is left"
echo "uninstalled: the folder, the Start-menu entry and the uninstall entry are gone"
echo PASS
