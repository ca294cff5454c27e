#!/usr/bin/env python3
"""Reads a stand-in's verdict block and per-note table from the main-RAM
dump of a run (main.bin in the run's output folder).

  verdict.py GAME OUTDIR       prints them

As a module: read(game, outdir) returns a dict with the verdict words by
name, "scenes" (the scene names in the order they came), and "notes" (per
note: grade or None, the frame the judge body saw, hit, kind, the judge's
calls), and save(game, path) the save file's copies and records.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cart"))
import carttool  # noqa: E402
import facts  # noqa: E402

BASE = 0x02000000


def word(ram, addr):
    return struct.unpack_from("<I", ram, addr - BASE)[0]


def scene_names(game):
    g = facts.game(game)
    return {v: n for n, v in facts.scene_ids(g)}


def read(game, outdir):
    with open(os.path.join(outdir, "main.bin"), "rb") as f:
        ram = f.read()
    base = facts.PICKS["verdict"]
    out = {name: word(ram, base + 4 * k) for k, name in enumerate(facts.VERDICT)}
    names = scene_names(game)
    n = min(out["scene_count"], facts.VERDICT_SCENE_MAX)
    out["scene_ids"] = [word(ram, base + facts.VERDICT_SCENES + 4 * k) for k in range(n)]
    out["scenes"] = [names.get(s, f"{s:08X}") for s in out["scene_ids"]]
    out["scene_frames"] = [word(ram, base + facts.VERDICT_SCENE_FRAMES + 4 * k) for k in range(n)]
    notes = []
    table = facts.PICKS["note_table"]
    for i in range(out["notes"]):
        e = table + 16 * i
        g = word(ram, e)
        info = word(ram, e + 8)
        notes.append(dict(grade=None if g == 0xFFFFFFFF else g, seen=word(ram, e + 4), hit=info & 0xFFFF,
                          kind=info >> 16, calls=word(ram, e + 12)))
    out["notes_table"] = notes
    out["ram"] = ram
    return out


def crc16(data):
    """CRC-16/ARC, started at 0: the saves' checksum."""
    return carttool.crc16(data, 0)


def save(game, path):
    """The two copies of a save file (valid or not) and the records of the
    primary copy: records[stage][difficulty] = bytes."""
    g = facts.game(game)
    data = open(path, "rb").read()
    size, block = g["save_size"], g["save_block"]
    copies = []
    for at in (0, size - block):
        c = data[at:at + block]
        stored = struct.unpack_from("<H", c, block - 2)[0] if len(c) == block else None
        copies.append(dict(bytes=c, valid=len(c) == block and crc16(c[16:block - 2]) == stored))
    records = []
    for s in range(len(g["stages"])):
        row = []
        for d in range(g["difficulties"]):
            off = 32 + s * g["song_stride"] + d * g["difficulty_stride"]
            row.append(data[off:off + g["difficulty_stride"]])
        records.append(row)
    return dict(size=len(data), copies=copies, records=records)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    v = read(argv[0], argv[1])
    for name in facts.VERDICT:
        print(f"{name}: {v[name]}")
    print("scenes:", " ".join(f"{s}@{f}" for s, f in zip(v["scenes"], v["scene_frames"])))
    for i, n in enumerate(v["notes_table"]):
        print(f"note {i}: {n}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
