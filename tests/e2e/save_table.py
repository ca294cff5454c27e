#!/usr/bin/env python3
"""Stand-in save files from a table of records: every record starts as the
first boot leaves it (never played), each entry of the table writes the
records it names as the stand-in writes a cleared song, and both copies
are sealed under the CRC.

  save_table.py GAME OUT.sav ENTRY...
  save_table.py -          one such GAME OUT.sav ENTRY... line per file, from
                           standard input

ENTRY is SONGS:DIFFICULTIES:RANK:SCORE[:FLAG]
  SONGS         a song index (save order), a stage id, a range A-B, or *
                (every song)
  DIFFICULTIES  letters of "enhx", digits 0-4 (4 is the fifth record of
                the games that have one), or * (every record)
  RANK          S, A, B, C or D
  SCORE         the best score
  FLAG          the record's flag byte (default 1, as a clear sets it, in
                the games that have one)
In the third game (three best scores a record) the entries that name one
record fill its best scores in the order given.

As a module: save(game, entries) returns the file's bytes; guest_image(game,
data) the bytes the game holds at its save pointer after loading them.
"""
import struct
import sys

import standin_runs

RANKS = "SABCD"
LETTERS = "enhx"


def _songs(g, text):
    stages = g["stages"]
    if text == "*":
        return list(range(len(stages)))
    if text in stages:
        return [stages.index(text)]
    if "-" in text:
        a, b = text.split("-")
        return list(range(int(a), int(b) + 1))
    return [int(text)]


def _difficulties(g, text):
    if text == "*":
        return list(range(g["difficulties"]))
    return [LETTERS.index(c) if c in LETTERS else int(c) for c in text]


def save(key, entries):
    g = standin_runs.facts.game(key)
    size, block = g["save_size"], g["save_block"]
    b = bytearray(standin_runs.fresh_save(key))
    slots = {}
    for entry in entries:
        parts = entry.split(":")
        rank, score = RANKS.index(parts[2]), int(parts[3])
        flag = int(parts[4]) if len(parts) > 4 else 1
        for s in _songs(g, parts[0]):
            for d in _difficulties(g, parts[1]):
                r = 32 + s * g["song_stride"] + d * g["difficulty_stride"]
                if g["record_format"] == 0:
                    struct.pack_into("<Ii", b, r, rank, score)
                else:
                    k = slots.get((s, d), 0)
                    slots[(s, d)] = k + 1
                    struct.pack_into("<i", b, r + 4 * k, score)
                    b[r + 31 + k] = rank
                if g["flag_byte"] >= 0:
                    b[r + g["flag_byte"]] = flag
    struct.pack_into("<H", b, block - 2, standin_runs.verdict.crc16(b[16:block - 2]))
    b[size - block:] = b[:block]
    return bytes(b)


def guest_image(key, data):
    return data[16:standin_runs.facts.game(key)["save_block"]]


def main(argv):
    jobs = [line.split() for line in sys.stdin if line.strip()] if argv == ["-"] else [argv]
    for job in jobs:
        if len(job) < 2:
            print(__doc__)
            return 2
        with open(job[1], "wb") as f:
            f.write(save(job[0], job[2:]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
