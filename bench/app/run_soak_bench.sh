#!/usr/bin/env bash
# Runs soak_bench on a fresh virtual display against a private PulseAudio.
#   bench/app/run_soak_bench.sh [cycles] [mixer]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/relwithdebinfo"
cycles="${1:-10000}"
mixer="${2:-$build/src/volume-mixer}"
exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$root/tests/app/private_audio.sh" run \
  "$build/bench/soak_bench" "$mixer" "$cycles"
