#!/usr/bin/env bash
# Starts the built standalone program once for each kind of damaged settings file (the plug-in's
# Sorvane.settings and the program's own Standalone.settings), each on a fresh data root under a
# virtual screen, and checks that within a few seconds its window is up, it still runs, and the
# damaged file was set aside. Usage: tools/damaged-settings-start.sh [STANDALONE] (default: the
# Release build's). Needs xvfb-run, openbox and xwininfo (as tools/with-display.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SORVANE_INSIDE_DISPLAY:-}" != 1 ]; then
    exec bash tools/with-display.sh bash "$0" "$@"
fi
APP=$(realpath "${1:-build/Sorvane_artefacts/Release/Standalone/Sorvane}")
WAIT=${WAIT_SECONDS:-10}

long=$(printf 'f%.0s' $(seq 60))
deep=$(python3 -c "print('<PROPERTIES>' + '<a>' * 100000)")
cases=(
    "Sorvane.settings|<PROPERTIES><VALUE name=\"d\"><a>x<b><c/></b></a></VALUE></PROPERTIES>"
    "Sorvane.settings|<PROPERTIES><VALUE name=\"d\"><a>x<b first=\"$long\" second=\"s\">y</b></a></VALUE></PROPERTIES>"
    "Standalone.settings|<PROPERTIES><?x?>b</PROPERTIES>"
    "Standalone.settings|$deep"
    "Standalone.settings|<PROPERTIES><VALUE name=\"d\"><a>x<b><c/></b></a></VALUE></PROPERTIES>"
    "Standalone.settings|<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP audioDeviceRate=\"4.8e4294967300\"/></VALUE></PROPERTIES>"
)

failed=0
for c in "${cases[@]}"; do
    name=${c%%|*}
    text=${c#*|}
    root=$(mktemp -d)
    home=$(mktemp -d)
    folder=$root/config/halvekSound/Sorvane
    mkdir -p "$folder"
    printf '%s' "$text" >"$folder/$name"
    echo "== $name: ${text:0:100}"

    start=$(date +%s.%N)
    SORVANE_DATA_ROOT=$root HOME=$home "$APP" >"$root/out.log" 2>&1 &
    pid=$!
    up=0
    for _ in $(seq 1 $((WAIT * 10))); do
        if xwininfo -root -tree 2>/dev/null | grep -q '"Sorvane"'; then
            up=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    took=$(echo "$(date +%s.%N) - $start" | bc)
    alive=0
    kill -0 "$pid" 2>/dev/null && alive=1
    kill "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" 2>/dev/null || rc=$?
    aside=$(find "$folder" -name "$name.bad-*" | wc -l)
    printf '   window %s after %.1f s, running %s, set aside %s (exit status %s)\n' "$up" "$took" "$alive" "$aside" "$rc"
    grep -h "could not be read" "$root/out.log" | cut -c1-240 | sed 's/^/   /' || true
    if [ "$up" != 1 ] || [ "$alive" != 1 ] || [ "$aside" != 1 ]; then
        failed=1
    fi
    rm -rf "$root" "$home"
done
[ "$failed" = 0 ] && echo "every start was clean" || echo "SOME STARTS FAILED"
exit "$failed"
