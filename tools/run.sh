#!/usr/bin/env bash
# Installs, builds and starts the standalone program (only what it needs is built).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
if [ ! -x build/Sorvane_artefacts/Release/Standalone/Sorvane ]; then
  echo "Building the standalone program into build/; the first build takes a while (many minutes)."
fi
bash tools/build.sh Sorvane_Standalone
exec build/Sorvane_artefacts/Release/Standalone/Sorvane "$@"
