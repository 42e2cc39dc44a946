#!/usr/bin/env bash
# Runs scale_bench on a fresh virtual display against a private PulseAudio.
#   bench/app/run_scale_bench.sh [runs] [idle-seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/relwithdebinfo"
exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$root/tests/app/private_audio.sh" run \
  "$build/bench/scale_bench" "$build/src/volume-mixer" "$build/tests/tone_client" "$@"
