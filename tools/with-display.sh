#!/usr/bin/env bash
# Runs a command on a private virtual screen (1400 x 900) with a window manager, for the few tests
# that need real windows and keyboard focus. JUCE programs that are not JUCE applications fail on a
# bare X server, so openbox is started first and the command runs once it is up.
# SORVANE_SCREEN=WIDTHxHEIGHT sets another screen size (e.g. 1920x1200 to try the zooms by hand).
set -euo pipefail
if [ "${SORVANE_INSIDE_DISPLAY:-}" != 1 ]; then
  export SORVANE_INSIDE_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 ${SORVANE_SCREEN:-1400x900}x24" bash "$0" "$@"
fi
ready=$(mktemp -u /tmp/sorvane-wm-XXXXXX)
openbox --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 1 100); do
  [ -e "$ready" ] && break
  sleep 0.1
done
if [ ! -e "$ready" ]; then
  echo "openbox did not start" >&2
  exit 1
fi
"$@"
