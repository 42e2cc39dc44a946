# A private PulseAudio for the program and its tests: a null output on a socket in a temporary
# folder, anonymous access, and tone streams played into it. Source this file, then:
#   audio_start DIR        starts the server; exports PULSE_SERVER and the runtime folders
#   audio_tone NAME [ICON] plays an endless quiet tone as application NAME; its player's group
#                          pid is left in AUDIO_TONE_PID (call it directly, not in $(...))
#   audio_stop             ends the tones and the server
# Nothing here touches the user's own sound server.

_audio_pids=()
_audio_server=""

audio_start() {
  local dir="$1"
  mkdir -p "$dir"
  export HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir"
  export PULSE_SERVER="unix:$dir/native"
  pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit=no --realtime=no --high-priority=no \
    --log-target="file:$dir/pulse.log" \
    -L "module-null-sink sink_name=null sink_properties='device.description=\"Null Output\"'" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" &
  _audio_server=$!
  for _ in $(seq 1 200); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "private PulseAudio did not start (log: $dir/pulse.log)" >&2
  return 1
}

audio_tone() { # name [icon-name]
  local name="$1" icon="${2:-}" props=()
  [ -n "$icon" ] && props+=(--property="application.icon_name=$icon")
  # 8 kHz mono keeps the pipe cheap; the tone runs for an hour.
  (exec sox -q -n -r 8000 -c 1 -b 16 -e signed -t raw - synth 3600 sine 440 vol 0.05 2>/dev/null |
    exec pacat --raw --format=s16le --rate=8000 --channels=1 --client-name="$name" \
      --property="application.name=$name" "${props[@]}" >/dev/null 2>&1) &
  AUDIO_TONE_PID=$!
  _audio_pids+=("$AUDIO_TONE_PID")
}

audio_stop() {
  local p
  for p in "${_audio_pids[@]}"; do pkill -P "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  _audio_pids=()
  if [ -n "$_audio_server" ]; then
    kill "$_audio_server" 2>/dev/null
    wait "$_audio_server" 2>/dev/null
    _audio_server=""
  fi
  return 0
}

# Run as a program: private_audio.sh run CMD [ARG...] runs CMD against a fresh private server.
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = run ]; then
  shift
  _dir="$(mktemp -d)"
  trap 'audio_stop; rm -rf "$_dir"' EXIT
  audio_start "$_dir/pulse"
  "$@"
fi
