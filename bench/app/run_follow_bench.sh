#!/usr/bin/env bash
# Runs follow_bench on a fresh virtual display (it runs its own private PulseAudio).
#   bench/app/run_follow_bench.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/relwithdebinfo"
exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/follow_bench" "$build/src/volume-mixer" "$@"
