#!/usr/bin/env bash
# Installs the built VST3 plug-in into the user's VST3 folder, replacing an older copy whole.
# Refuses a bundle that holds no plug-in binary (building only the standalone program leaves such
# a folder behind): build the plug-in first with "bash tools/build.sh Sorvane_VST3".
#   bash tools/install-plugin.sh [BUNDLE] [VST3_FOLDER]
# BUNDLE defaults to the build's build/Sorvane_artefacts/Release/VST3/Sorvane.vst3, VST3_FOLDER to
# ~/.vst3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle=${1:-$root/build/Sorvane_artefacts/Release/VST3/Sorvane.vst3}
dest=${2:-$HOME/.vst3}
bundle=${bundle%/}
name=$(basename "$bundle")
binaries="$bundle/Contents/x86_64-linux"

refuse() {
  echo "Not installed: $1" >&2
  echo "Build the plug-in first: bash tools/build.sh Sorvane_VST3" >&2
  exit 1
}
[ -d "$bundle" ] || refuse "there is no bundle at $bundle."
binary="$binaries/${name%.vst3}.so"
# A shared object starts with the ELF magic; an empty or cut-off file is no plug-in either.
if [ ! -f "$binary" ] || [ "$(head -c 4 "$binary" | od -An -c | tr -d ' \n')" != '177ELF' ]; then
  refuse "$bundle holds no plug-in binary ($binary)."
fi
[ -f "$binaries/libonnxruntime.so.1" ] || refuse "$bundle lacks ONNX Runtime ($binaries/libonnxruntime.so.1)."

# Copied beside the target first, so a failed copy leaves the installed plug-in as it was.
mkdir -p "$dest"
staging=$(mktemp -d "$dest/.$name.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp -r "$bundle" "$staging/$name"
rm -rf "${dest:?}/$name"
mv "$staging/$name" "$dest/$name"
echo "Installed $dest/$name"
