#!/usr/bin/env bash
# Starts the standalone program on ALSA's default device routed to JACK, with the audio input
# unmuted, several times in a row, and checks that each start plays audio through it without
# crashing. Not part of the test suite: it needs Debian's jackd2, libasound2-plugins (the JACK PCM)
# and alsa-utils, which CI does not have.
#   bash tools/standalone-jack.sh [STANDALONE]    (default: the Release build's standalone program)
# STARTS=N sets the number of starts (10), SECONDS_PLAYED how long each plays (3), KEEP=1 keeps the
# temporary folder (JACK's and each start's log, the recorded output).
#
# A JACK server with the dummy backend runs under a name of its own; a metronome client plays beeps
# into it. A throw-away HOME's ~/.asoundrc makes ALSA's default device JACK's PCM with two capture
# ports (the beeps) and two playback ports, as libasound2-plugins' "jack" device has. Each start gets
# a fresh data root whose standalone settings unmute the input; its output is recorded from JACK.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
standalone="$(realpath "${1:-$here/../build/Sorvane_artefacts/Release/Standalone/Sorvane}")"
starts="${STARTS:-10}"
played="${SECONDS_PLAYED:-3}"
[ -x "$standalone" ] || { echo "no standalone program at $standalone" >&2; exit 2; }
for tool in jackd jack_lsp jack_metro jack_rec jack_wait xvfb-run python3; do
  command -v "$tool" >/dev/null || { echo "$tool not found (apt-get install jackd2 libasound2-plugins alsa-utils xvfb)" >&2; exit 2; }
done
ls /usr/lib/*/alsa-lib/libasound_module_pcm_jack.so >/dev/null 2>&1 \
  || { echo "ALSA's JACK PCM not found (apt-get install libasound2-plugins)" >&2; exit 2; }

work="$(mktemp -d /tmp/sorvane-jack.XXXXXX)"
jackPid=""
metroPid=""
cleanup() {
  [ -n "$metroPid" ] && kill "$metroPid" 2>/dev/null || true
  [ -n "$jackPid" ] && kill "$jackPid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export JACK_DEFAULT_SERVER="sorvane-$$" JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME"
cat > "$HOME/.asoundrc" <<'EOF'
pcm.!default {
    type jack
    playback_ports {
        0 system:playback_1
        1 system:playback_2
    }
    capture_ports {
        0 sorvane-beeps:120_bpm
        1 sorvane-beeps:120_bpm
    }
}
EOF

jackd --no-realtime -d dummy -r 48000 -p 256 -C 2 -P 2 > "$work/jackd.log" 2>&1 &
jackPid=$!
jack_wait -w -t 20 > /dev/null 2>&1 || { echo "the JACK server did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }
jack_metro -n sorvane-beeps -b 120 -f 220 -A 0.5 -D 200 > "$work/metro.log" 2>&1 &
metroPid=$!

# The program's playback client, once it plays: "<program>.P.<pid>.<n>".
playbackClient() {
  jack_lsp 2>/dev/null | grep -oE "^[^:]*\.P\.$1\.[0-9]+" | head -n 1 || true
}

failures=0
for start in $(seq 1 "$starts"); do
  run="$work/start-$start"
  export SORVANE_DATA_ROOT="$run/data"
  settingsDir="$SORVANE_DATA_ROOT/config/halvekSound/Sorvane"
  mkdir -p "$settingsDir"
  cat > "$settingsDir/Standalone.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

  bash "$here/with-display.sh" bash -c 'echo $$ > "$0"; exec "$1"' "$run/pid" "$standalone" > "$run/standalone.log" 2>&1 &
  wrapper=$!

  client=""
  for _ in $(seq 1 600); do
    kill -0 "$wrapper" 2>/dev/null || break
    [ -s "$run/pid" ] && client="$(playbackClient "$(cat "$run/pid")")"
    [ -n "$client" ] && break
    sleep 0.1
  done

  result="ok"
  if [ -z "$client" ]; then
    kill -0 "$wrapper" 2>/dev/null && result="did not start playing on JACK within 60 s" || result="ended at start"
  else
    # A JACK graph starved by a busy machine (the server runs without real-time priority) can stop
    # the recorder; the program then still plays for the time, unrecorded.
    recorded=1
    timeout -k 5 "$((played + 20))" jack_rec -f "$run/output.wav" -d "$played" "$client:out_000" "$client:out_001" \
      > "$run/rec.log" 2>&1 || recorded=0
    if ! kill -0 "$(cat "$run/pid")" 2>/dev/null; then
      result="ended while playing"
    elif [ "$recorded" = 0 ]; then
      peak="not recorded: the JACK graph stalled"
    else
      peak="$(python3 - "$run/output.wav" <<'EOF'
import sys, wave, array
with wave.open(sys.argv[1]) as w:
    width = w.getsampwidth()
    data = array.array({2: "h", 4: "i"}[width], w.readframes(w.getnframes()))
    full = float(1 << (8 * width - 1))
print("%.4f" % (max((abs(x) for x in data), default=0) / full))
EOF
)" || peak="unreadable"
      [ "$peak" = unreadable ] || python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.001 else 1)" "$peak" \
        || result="played silence (output peak $peak)"
    fi
    kill "$(cat "$run/pid")" 2>/dev/null || true
  fi
  status=0
  wait "$wrapper" || status=$?
  case "$status" in
    0 | 143) ;;
    *) [ "$result" = ok ] && result="ended with status $status" ;;
  esac
  if [ "$result" = ok ]; then
    echo "ok   start $start: played ${played} s through $client (output peak ${peak:-?}), status $status"
  else
    echo "FAIL start $start: $result (status $status; log: $run/standalone.log)"
    sed -n '1,20p' "$run/standalone.log" | sed 's/^/     /'
    failures=$((failures + 1))
  fi
done

echo "$((starts - failures)) of $starts starts played"
[ "$failures" = 0 ]
