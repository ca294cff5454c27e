"""The save cartridge (tests/cart/save) for the end-to-end checks of the
save file: how to run it, and the save its game leaves, computed from the
pattern in its image."""
import json
import os
import struct

from harness import CART

IMAGE = os.path.join(CART, "save.nds")
SIZE = 8192  # the 8 KiB EEPROM
# preloaded by the kill-at-rename check (built with the test runner)
KILL_RENAME = os.path.join(CART, "kill_rename.so")
# where the game stores its two symbols' bytes on the chip (save/arm9.S)
WRITES = (("pattern", 0x0000), ("tail", 0x1FE0))


def args(out, save, *more):
    """Runner arguments of a run with the save file at save."""
    return [IMAGE, "--out", out, "--save", save, "--save-size", str(SIZE)] + list(more)


def after_game(old=None):
    """The backup memory once the game has saved, from old (blank without)."""
    rom = open(IMAGE, "rb").read()
    offset, _, load, _ = struct.unpack_from("<4I", rom, 0x20)
    symbols = json.load(open(os.path.join(CART, "save.json")))["symbols"]["arm9"]
    mem = bytearray(old if old is not None else b"\xff" * SIZE)
    for name, chip in WRITES:
        at, size = int(symbols[name]["addr"], 16), int(symbols[name]["size"], 16)
        mem[chip:chip + size] = rom[offset + at - load:offset + at - load + size]
    return bytes(mem)


def old_save():
    """A save of an earlier run, unlike anything the game writes."""
    return bytes((k * 7 + 3) & 0xFF for k in range(SIZE))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None
