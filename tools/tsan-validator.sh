#!/usr/bin/env bash
# Runs the plug-in, built with ThreadSanitizer, inside Steinberg's VST3 validator: a host without a
# run loop of its own, whose calls come from its main thread while the plug-in's message thread is
# another. Not part of CI (it needs a ThreadSanitizer build of the plug-in, ~10 minutes the first time).
#
#   bash tools/tsan-validator.sh [RUNS]          # default 8 runs of `vst3-validator -e`
#
# VST3_VALIDATOR names the validator (default: vst3-validator on the PATH); SORVANE_TSAN_BUILD_DIR
# the build folder (default build-tsan; configured with -DSORVANE_SANITIZE=thread when new);
# SORVANE_CMAKE_ARGS adds configure options (a compiler launcher, say). Every run gets a fresh
# SORVANE_DATA_ROOT and HOME. Fails when the validator fails, or when a report's stack names the
# project's code or JUCE's VST3 wrapper writing or reading parameter infos; the other reports
# (in the validator or libraries) are counted and kept in the log folder it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-8}
build=${SORVANE_TSAN_BUILD_DIR:-build-tsan}
validator=${VST3_VALIDATOR:-$(command -v vst3-validator || true)}
if [ -z "$validator" ] || [ ! -x "$validator" ]; then
  echo "no VST3 validator: put vst3-validator on the PATH or set VST3_VALIDATOR" >&2
  exit 2
fi
libtsan=$(g++ -print-file-name=libtsan.so)
if [ ! -e "$libtsan" ]; then
  echo "no libtsan.so for g++ ($libtsan)" >&2
  exit 2
fi

# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=thread ${SORVANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target Sorvane_VST3
bundle="$build/Sorvane_artefacts/Debug/VST3/Sorvane.vst3"

logs=$(mktemp -d /tmp/sorvane-tsan-validator-XXXXXX)
failed=0
for run in $(seq 1 "$runs"); do
  scratch=$(mktemp -d)
  set +e
  env HOME="$scratch" SORVANE_DATA_ROOT="$scratch/data" LD_PRELOAD="$libtsan" \
    TSAN_OPTIONS="history_size=7 exitcode=0 log_path=$logs/run$run suppressions=$root/tests/tsan.supp" \
    "$validator" -e "$bundle" >"$logs/run$run.out" 2>&1
  code=$?
  set -e
  rm -rf "$scratch"
  if [ $code -ne 0 ]; then
    echo "run $run: the validator failed (exit $code, $logs/run$run.out)"
    failed=1
  fi
done

# One report per block between ThreadSanitizer's separator lines; a report counts against the plug-in
# when a frame lies in the project's sources (named from the root, or from the build folder as a
# compiler launcher that rewrites paths leaves them: "../core/...") or in the wrapper's
# parameter-info code.
ours=$({ cat "$logs"/run*.[0-9]* 2>/dev/null || true; } | awk -v root="$root" '
  /^==================$/ { if (inReport) { if (hit) n++; inReport = 0 } else { inReport = 1; hit = 0 }; next }
  inReport && (index($0, root "/core/") || index($0, root "/modules/") || index($0, root "/ui/") ||
               index($0, root "/storage/") || index($0, root "/gearpack/") ||
               $0 ~ / \.\.\/(core|modules|ui|storage|gearpack|standalone)\// ||
               $0 ~ /(updateParameterInfo|getParameterInfo|audioProcessorChanged)/) { hit = 1 }
  END { print n + 0 }')
total=$({ cat "$logs"/run*.[0-9]* 2>/dev/null || true; } | grep -c '^WARNING: ThreadSanitizer' || true)
echo "runs: $runs"
echo "reports: $total"
echo "reports naming the plug-in: $ours"
echo "logs: $logs"
if [ "$ours" -ne 0 ] || [ $failed -ne 0 ]; then
  exit 1
fi
