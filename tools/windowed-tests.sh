#!/usr/bin/env bash
# Runs a test program's Windowed* tests on the virtual screen (tools/with-display.sh). Their focus
# and placement wait on the window manager, which a busy machine can keep past a test's patience:
# a test that fails is run once more on its own, and fails the run only when it fails again. Both
# results are printed, so a flaky test stays visible in the log.
#   bash tools/windowed-tests.sh PROGRAM FILTER [gtest options ...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program=$1 filter=$2
shift 2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
bash "$here/with-display.sh" "$program" --gtest_filter="$filter" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && exit 0
mapfile -t failed < <(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_]*\.[A-Za-z0-9_/]*\) (.*/\1/p' "$log" | sort -u)
[ "${#failed[@]}" -eq 0 ] && exit "$status"
echo "== running again, each on its own: ${failed[*]}"
for t in "${failed[@]}"; do
  bash "$here/with-display.sh" "$program" --gtest_filter="$t" "$@" || exit 1
done
exit 0
