#!/usr/bin/env bash
# Installs what Sorvane needs to build, test and run on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 \
  juce-modules-source libasound2-dev libflac-dev libvorbis-dev libogg-dev \
  libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libx11-dev \
  libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev \
  libgtest-dev libgmock-dev libbenchmark-dev cmake ninja-build pkg-config g++ \
  libeigen3-dev libfftw3-dev nlohmann-json3-dev python3-onnx python3-numpy fonts-inter \
  xvfb xauth openbox xdotool imagemagick patch >/dev/null
# ONNX Runtime comes from the npm registry; a machine whose Node.js already carries npm keeps it.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 npm >/dev/null
fi
