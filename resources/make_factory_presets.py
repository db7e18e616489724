#!/usr/bin/python3
"""Writes the twelve factory preset documents (s1_p1.preset ... s3_p4.preset) into a folder.

Each document is a parameter state holding 153 PARAM elements: "activeSlotCount" and the 19 generic
parameters of each of the eight slots, sorted by id, every line ending in CRLF. "Module" values are
factory module numbers, which installation turns into the machine's own module indices.
"""
import os
import struct
import sys

DEFAULTS = {"Enable": 1.0, "InGain": 0.5, "OutGain": 0.5, "Module": 0.0}
for i in range(5):
    DEFAULTS["_k%d" % i] = 0.5
    DEFAULTS["_b%d" % i] = 0.0
    DEFAULTS["_s%d" % i] = 0.0

# document: (activeSlotCount, {id: value}) for the values that differ from the defaults.
PRESETS = {
    "s1_p1": (3, "slot0Module 3, slot0OutGain 0.7; slot1Module 1, slot1OutGain 0.55, slot1_k0 0.6; slot2Module 8"),
    "s1_p2": (3, "slot0Module 5, slot0OutGain 0.7, slot0_k0 0.6; slot1Module 6; slot2Module 15, slot2_k0 0.33, "
                 "slot2_k2 0.02, slot2_k3 0.4"),
    "s1_p3": (3, "slot0Module 5, slot0OutGain 0.6; slot1Module 10, slot1InGain 0.7, slot1OutGain 0.3, slot1_b0 1, "
                 "slot1_k1 0.8; slot2Module 8"),
    "s1_p4": (4, "slot0Module 7, slot0InGain 0.2; slot1Module 3, slot1_k0 0.6; slot2Module 10, slot2InGain 0.7, "
                 "slot2OutGain 0.25, slot2_b0 1, slot2_k0 0.3, slot2_k1 0.85; slot3Module 6"),
    "s2_p1": (3, "slot0Module 9, slot0OutGain 0.35; slot1Module 10, slot1InGain 0.45, slot1_k1 0.8; slot2Module 6"),
    "s2_p2": (3, "slot0Module 7; slot1Module 5, slot1OutGain 0.4; slot2Module 8"),
    "s2_p3": (3, "slot0Module 4; slot1Module 9; slot2Module 6"),
    "s2_p4": (2, "slot0Module 12, slot0OutGain 0.4; slot1Module 8"),
    "s3_p1": (4, "slot0Module 4, slot0InGain 0.4; slot1Module 2, slot1_k0 0.8; slot2Module 10, slot2InGain 0.45, "
                 "slot2OutGain 0.4, slot2_k1 0.8; slot3Module 6"),
    "s3_p2": (4, "slot0Module 4, slot0InGain 0.7, slot0OutGain 0.4; slot1Module 12, slot1_k0 0.8; slot2Module 10, "
                 "slot2InGain 0.35, slot2OutGain 0.45; slot3Module 6"),
    "s3_p3": (4, "slot0Module 7, slot0OutGain 0.2; slot1Module 11, slot1OutGain 0.35, slot1_k0 0.81; slot2Module 8; "
                 "slot3Module 15, slot3_k0 0.33, slot3_k2 0.7, slot3_k3 0.4"),
    "s3_p4": (6, "slot0Module 4; slot1Module 11, slot1OutGain 0.45; slot2Module 10, slot2OutGain 0.4, slot2_k0 0.35, "
                 "slot2_k1 0.65; slot3Module 6; slot4Module 14, slot4_k0 0.33, slot4_k1 0.14, slot4_k2 0.08, "
                 "slot4_k3 1; slot5Module 13, slot5_k2 0.18, slot5_k3 1, slot5_k4 0.39"),
}


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def value_text(value):
    # The parameter tree stores single-precision values and writes their double expansion with 15
    # significant digits, always with a decimal point.
    text = "%.15g" % as_float32(value)
    if "." not in text and "e" not in text and "inf" not in text and "nan" not in text:
        text += ".0"
    return text


def parse_changes(text):
    changes = {}
    for part in text.replace(";", ",").split(","):
        part = part.strip()
        if part:
            pid, value = part.split()
            changes[pid] = float(value)
    return changes


def document(active_slots, changes):
    values = {"activeSlotCount": float(active_slots)}
    for slot in range(8):
        for suffix, default in DEFAULTS.items():
            values["slot%d%s" % (slot, suffix)] = default
    unknown = set(changes) - set(values)
    if unknown:
        raise SystemExit("unknown parameter ids: %s" % sorted(unknown))
    values.update(changes)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<Parameters>"]
    for pid in sorted(values):
        lines.append('  <PARAM id="%s" value="%s"/>' % (pid, value_text(values[pid])))
    lines.append("</Parameters>")
    return "".join(line + "\r\n" for line in lines)


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_factory_presets.py <output folder>")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (active_slots, text) in PRESETS.items():
        data = document(active_slots, parse_changes(text)).encode("utf-8")
        path = os.path.join(out, name + ".preset")
        # Leave an identical file alone so its time stamp does not force a rebuild.
        if os.path.exists(path) and open(path, "rb").read() == data:
            continue
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
