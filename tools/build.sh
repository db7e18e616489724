#!/usr/bin/env bash
# Configures and builds everything (plug-in, standalone, tests, tools, benchmarks) in ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build
