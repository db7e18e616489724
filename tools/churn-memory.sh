#!/usr/bin/env bash
# What stays in memory per plug-in instance: `sorvane-probe churn` makes, plays and destroys the built
# VST3 CYCLES times on a throw-away data root and reports how far its resident memory grew after the
# first cycles (when libraries, process-wide tables and the allocator's pools have their size). Fails
# when the growth passes LIMIT_KB. Not part of the suite: 1000 cycles take a few minutes.
#
#   bash tools/churn-memory.sh [CYCLES (1000)] [LIMIT_KB (5120)] [PROBE] [BUNDLE]
set -euo pipefail

cycles=${1:-1000}
limit=${2:-5120}
probe=$(realpath "${3:-build/tools/sorvane-probe}")
bundle=$(realpath "${4:-build/Sorvane_artefacts/Release/VST3/Sorvane.vst3}")
[ -x "$probe" ] || { echo "no probe at $probe" >&2; exit 2; }
[ -d "$bundle" ] || { echo "no bundle at $bundle" >&2; exit 2; }

root=$(mktemp -d /tmp/sorvane-churn-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/data" "$root/home"
out=$(SORVANE_DATA_ROOT="$root/data" HOME="$root/home" "$probe" churn "$bundle" --cycles "$cycles" 2>"$root/stderr") || {
  cat "$root/stderr" >&2
  echo "$out"
  exit 1
}
echo "$out"
growth=$(echo "$out" | sed -n 's/^resident-kb-growth: //p')
[ -n "$growth" ] || { echo "the probe reported no memory" >&2; exit 1; }
if [ "$growth" -ge "$limit" ]; then
  echo "FAIL: $cycles cycles grew the probe by $growth kB (limit $limit kB)"
  exit 1
fi
echo "ok: $cycles cycles grew the probe by $growth kB (limit $limit kB)"
