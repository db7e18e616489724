#!/usr/bin/env bash
# What the standalone program costs the machine while it sits in one state: it starts on a private
# virtual screen (tools/with-display.sh), with a throw-away data root and no audio device, in the
# chosen view and zoom, optionally opens the tuner (its key, "t"), lets the window settle, then reads
# the process's CPU time from /proc over the given seconds and prints it as a share of one core,
# with the machine's load average. Not part of the suite: it needs Xvfb, openbox and xdotool, and
# ImageMagick's import for --shot.
#
#   bash tools/measure-standalone-cpu.sh [--view live|flow|rack] [--tuner] [--zoom 1|1.25|1.5|2]
#                                        [--seconds N] [--settle N] [--shot FILE.png] [STANDALONE]
set -euo pipefail

view=live tuner=0 zoom=1 seconds=60 settle=5 shot=""
binary="build/Sorvane_artefacts/Release/Standalone/Sorvane"
while [ $# -gt 0 ]; do
  case "$1" in
    --view) view=$2; shift 2 ;;
    --tuner) tuner=1; shift ;;
    --zoom) zoom=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --shot) shot=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) binary=$1; shift ;;
  esac
done
case "$view" in
  flow) mode=0 ;; rack) mode=1 ;; live) mode=2 ;;
  *) echo "--view takes live, flow or rack" >&2; exit 2 ;;
esac
binary=$(realpath "$binary")
[ -x "$binary" ] || { echo "no standalone program at $binary" >&2; exit 2; }

if [ "${SORVANE_INSIDE_DISPLAY:-}" != 1 ]; then
  exec bash "$(dirname "$0")/with-display.sh" bash "$0" --view "$view" --zoom "$zoom" --seconds "$seconds" \
    --settle "$settle" ${shot:+--shot "$shot"} $([ "$tuner" = 1 ] && echo --tuner) "$binary"
fi

root=$(mktemp -d /tmp/sorvane-cpu-XXXXXX)
trap 'kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; rm -rf "$root"' EXIT
config="$root/config/halvekSound/Sorvane"
mkdir -p "$config"
# The chosen view and zoom, and the first-run notice already acknowledged, so that no card covers
# the window.
cat > "$config/Sorvane.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="viewMode" val="$mode"/>
  <VALUE name="uiZoom" val="$zoom"/>
  <VALUE name="currentSkinName" val="Sample Skin"/>
</PROPERTIES>
EOF
echo '{"eulaAckVersion": 1}' > "$config/ui-prefs.json"

SORVANE_DATA_ROOT="$root" HOME="$root" "$binary" >"$root/out.log" 2>&1 &
app=$!
window=$(timeout 30 xdotool search --sync --pid "$app" --onlyvisible --name . | head -1 || true)
[ -n "$window" ] || { echo "the standalone showed no window" >&2; cat "$root/out.log" >&2; exit 1; }
sleep 2
if [ "$tuner" = 1 ]; then
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" t
fi
sleep "$settle"
[ -n "$shot" ] && import -window root "$shot"

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
before=$(cpu)
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu)
end=$(date +%s.%N)
kill -0 "$app" 2>/dev/null || { echo "the standalone quit during the measurement" >&2; exit 1; }

awk -v b="$before" -v a="$after" -v t="$ticks" -v s="$start" -v e="$end" -v view="$view" -v tuner="$tuner" \
    -v zoom="$zoom" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v cores="$(nproc)" 'BEGIN {
  printf "state: view %s, zoom %s, tuner %s\n", view, zoom, (tuner == 1 ? "open" : "closed")
  printf "seconds: %.1f\n", e - s
  printf "cpu: %.1f %% of one core\n", 100 * (a - b) / t / (e - s)
  printf "machine: %d cores, load average %s\n", cores, load
}'
