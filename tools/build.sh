#!/usr/bin/env bash
# Configures ./build and builds the targets named (plug-in, standalone, tests, tools and benchmarks
# when none is). Arguments that start with "-" go to the configure step.
#   bash tools/build.sh                          # everything
#   bash tools/build.sh Sorvane_Standalone       # only the standalone program
set -euo pipefail
cd "$(dirname "$0")/.."
configure=() targets=()
for arg in "$@"; do
  case "$arg" in
    -*) configure+=("$arg") ;;
    *) targets+=(--target "$arg") ;;
  esac
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${configure[@]}" >/dev/null
cmake --build build "${targets[@]}"
