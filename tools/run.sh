#!/usr/bin/env bash
# Installs, builds and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
exec build/Sorvane_artefacts/Release/Standalone/Sorvane "$@"
