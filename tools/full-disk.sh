#!/usr/bin/env bash
# Repeats the full-disk cases against the built plug-in, hosted by sorvane-probe: the data root is a
# small tmpfs filled to within a few KB, so every write the program makes runs out of room.
#   1. A first start with 40 KB free: every file it leaves reads whole (XML and JSON parse, no
#      temporary file is left); a later start with room completes the factory library.
#   2. A start on a data root that is full: no file changes (checksums before and after), no
#      damaged copy is set aside and the module index store keeps every index.
# Not part of CI: it mounts a tmpfs and so needs root. Usage: sudo tools/full-disk.sh [BUNDLE]
# (default: the Release build's VST3 bundle).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
    echo "tools/full-disk.sh mounts a tmpfs: run it as root" >&2
    exit 2
fi
BUNDLE=$(realpath "${1:-build/Sorvane_artefacts/Release/VST3/Sorvane.vst3}")
PROBE=$(realpath build/tools/sorvane-probe)
PY=/usr/bin/python3

work=$(mktemp -d)
root=$work/root
mkdir -p "$root"
cleanup() {
    umount "$root" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_plugin() {
    SORVANE_DATA_ROOT=$root HOME=$work "$PROBE" info "$BUNDLE" >"$work/probe.log" 2>&1 || true
}

# Leaves `1` KB free on the tmpfs with a filler file.
fill_to() {
    rm -f "$root/filler"
    local free_kb
    free_kb=$(df -k --output=avail "$root" | tail -1)
    if [ "$free_kb" -gt "$1" ]; then
        dd if=/dev/zero of="$root/filler" bs=1k count=$((free_kb - $1)) status=none 2>/dev/null || true
    fi
}

# Every file below the data root reads whole: XML and JSON parse, and no temporary file is left.
check_whole() {
    "$PY" - "$root" <<'EOF'
import json, os, re, sys
import xml.etree.ElementTree as ET
bad = []
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        path = os.path.join(folder, name)
        if name == "filler" or name.endswith(".lock"):
            continue
        if re.match(r"^\..*\.tmp-\d+-[0-9a-f]{16}$", name):
            bad.append(path + ": temporary file left")
            continue
        try:
            if name.endswith((".xml", ".preset", ".settings")):
                ET.parse(path)
            elif name.endswith((".json", ".last-good")):
                json.load(open(path, encoding="utf-8"))
        except Exception as e:
            bad.append("%s: %s" % (path, e))
for b in bad:
    print("   " + b)
sys.exit(1 if bad else 0)
EOF
}

checksums() {
    (cd "$root" && find . -type f ! -name filler ! -name '*.lock' -print0 | sort -z | xargs -0 sha256sum)
}

failed=0
# Runs a check (the command after the description) and says how it went; a failed check does not
# stop the script, so every case is reported.
check() {
    local what=$1
    shift
    if "$@"; then echo "   ok: $what"; else echo "   FAILED: $what"; failed=1; fi
}

echo "== 1. a first start with 40 KB free, then a start with room"
mount -t tmpfs -o size=8m tmpfs "$root"
fill_to 40
start_plugin
echo "   (the first start wrote $(find "$root" -name '*.preset' | wc -l) of the 12 factory presets)"
check "every file the cut-short first start left reads whole" check_whole
rm -f "$root/filler"
start_plugin
check "every file reads whole after a start with room" check_whole
presets=$(find "$root" -name '*.preset' | wc -l)
indexes=$(find "$root" \( -name 'library.xml' -o -name 'bank.xml' -o -name 'song.xml' \) | wc -l)
check "the factory library is complete ($presets presets, $indexes index files)" \
    test "$presets" = 12 -a "$indexes" = 5
umount "$root"

echo "== 2. a start on a full data root"
mount -t tmpfs -o size=8m tmpfs "$root"
start_plugin
registry=$(find "$root" -name module_registry.json | head -1)
before=$(checksums)
fill_to 4
start_plugin
rm -f "$root/filler"
after=$(checksums)
check "no file changed" test "$before" = "$after"
check "no damaged copy was set aside" test "$(find "$root" -name '*.bad-*' | wc -l)" = 0
check "every file reads whole" check_whole
check "the module index store is there and not empty" test -n "$registry" -a -s "$registry"
umount "$root"

exit $failed
