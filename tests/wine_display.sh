#!/usr/bin/env bash
# Runs a command that starts Wine's programs on the display in $DISPLAY (xvfb-run's). Wine's server
# of the prefix keeps the display it was started on, and one started by the tests before (with no
# display) may still be running: it is ended first. The display tests run alone (RUN_SERIAL).
#   wine_display.sh COMMAND [ARGS...]
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
exec "$@"
