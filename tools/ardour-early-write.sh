#!/usr/bin/env bash
# Runs tools/ardour-early-write.lua in Debian's Ardour 7 (package ardour, ardour7-lua) without a
# screen or sound card: a throw-away HOME whose ~/.vst3 holds the bundle, Ardour's dummy backend,
# and a fresh SORVANE_DATA_ROOT. Not part of the test suite (CI has no Ardour).
#   bash tools/ardour-early-write.sh [BUNDLE]    (default: the Release build's VST3 bundle)
# Set KEEP=1 to keep the temporary folder (session, Ardour's config, the plug-in's data).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bundle="$(realpath "${1:-$here/../build/Sorvane_artefacts/Release/VST3/Sorvane.vst3}")"
ardourLib="${ARDOUR_LIB:-/usr/lib/ardour7}"
[ -d "$bundle" ] || { echo "no VST3 bundle at $bundle" >&2; exit 2; }
command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found (apt-get install ardour)" >&2; exit 2; }

work="$(mktemp -d /tmp/sorvane-ardour.XXXXXX)"
[ "${KEEP:-0}" = 1 ] && echo "keeping $work" || trap 'rm -rf "$work"' EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export SORVANE_DATA_ROOT="$work/data"
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7" "$SORVANE_DATA_ROOT"
ln -s "$bundle" "$HOME/.vst3/Sorvane.vst3"

# Release builds of Ardour hide the dummy backend unless the configuration shows it.
cat > "$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

# The Lua session only reads Ardour's plug-in cache; the scanner writes it (and, by loading the
# plug-in once, makes its library and gear registry as a first start would).
echo "== scanning $bundle"
LD_LIBRARY_PATH="$ardourLib" "$ardourLib/ardour-vst3-scanner" -f -q "$HOME/.vst3/Sorvane.vst3"

registry="$(find "$SORVANE_DATA_ROOT" -name module_registry.json | head -n 1)"
[ -n "$registry" ] || { echo "the plug-in wrote no gear registry below $SORVANE_DATA_ROOT" >&2; exit 1; }
SORVANE_MODULE_INDEX="$(python3 -c 'import json,sys
print(next(m["index"] for m in json.load(open(sys.argv[1]))["modules"] if m["id"] == "builtin.delay"))' "$registry")"
export SORVANE_MODULE_INDEX SORVANE_SESSION_DIR="$work/session"

echo "== ardour7-lua $here/ardour-early-write.lua"
ardour7-lua "$here/ardour-early-write.lua"
