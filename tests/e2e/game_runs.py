"""Runs of the game runners for the game layer's end-to-end checks.

With the stand-in games built (runners RYX-standin, KM1-standin,
KM2-standin and their images), a run plays the stand-in. Without them it
runs the plain game runner on a copy of a test cartridge that carries the
game's code: the configuration hook does all its work (it runs before the
boot) and the boot then ends with exit code 2, as no module of the build
matches; only what the hook did is judged then."""
import glob
import os
import shutil
import struct
import sys

import harness

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cart"))
from carttool import crc16  # noqa: E402  (the CRC-16/ARC, here started at 0)

CODES = {"RYX": b"VLVE", "KM1": b"KZMJ", "KM2": b"KZ2J"}
# save layout of each game: (chip size, block length, song stride,
# difficulty stride, difficulties, songs)
SAVES = {"RYX": (262144, 2702, 140, 28, 5, 19), "KM1": (8192, 634, 40, 8, 5, 15),
         "KM2": (262144, 3334, 160, 40, 4, 19)}


class Game:
    def __init__(self, gid, runner, image, boots):
        self.id, self.runner, self.image, self.boots = gid, runner, image, boots


def standin_image(code):
    for path in sorted(glob.glob(os.path.join(harness.BUILD, "standin*", "**", "*.nds"), recursive=True)):
        with open(path, "rb") as f:
            head = f.read(16)
        if head[12:16] == code:
            return path
    return None


def game(gid, work):
    """The runner and image for game gid; work is a folder for made files."""
    runner = harness.runner(gid + "-standin")
    image = standin_image(CODES[gid])
    if os.path.exists(runner) and image:
        return Game(gid, runner, image, True)
    data = bytearray(open(os.path.join(harness.CART, "full.nds"), "rb").read())
    data[12:16] = CODES[gid]
    image = os.path.join(work, gid + ".nds")
    with open(image, "wb") as f:
        f.write(data)
    return Game(gid, harness.runner(gid), image, False)


def copy_runner(g, folder):
    """A copy of the runner in folder (its program folder there)."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, os.path.basename(g.runner))
    shutil.copy2(g.runner, path)
    return path


def ended_as_expected(g, code, err):
    if g.boots:
        return code == 0
    return code == 2 and "no module of this build matches" in err


def sealed(gid, played=(), header=b""):
    """A save of game gid with both copies under one CRC. played lists
    (song, difficulty, first word, second word) records of format 0; the
    others are never played (format 0: 0x7FFFFFFF; format 1: -1)."""
    size, block, song, diff, diffs, songs = SAVES[gid]
    b = bytearray(size)
    b[:len(header)] = header
    never = 0x7FFFFFFF if gid != "KM2" else -1
    for i in range(songs):
        for j in range(diffs):
            struct.pack_into("<i", b, 32 + i * song + j * diff, never)
    for i, j, w0, w1 in played:
        struct.pack_into("<ii", b, 32 + i * song + j * diff, w0, w1)
    struct.pack_into("<H", b, block - 2, crc16(b[16:block - 2], 0))
    b[size - block + 16:] = b[16:block]
    return bytes(b)


def copies_sealed(gid, data):
    """Both copies valid and equal."""
    size, block = SAVES[gid][:2]
    if len(data) != size:
        return False
    primary, backup = data[:block], data[size - block:]
    ok = struct.unpack_from("<H", primary, block - 2)[0] == crc16(primary[16:block - 2], 0)
    return ok and primary[16:] == backup[16:]


def window_env(xdg):
    """Environment of a windowed run: a display (the caller's, or a private
    Xvfb started here: returned for stopping), dummy audio, a preference
    root of its own."""
    env = {"SDL_AUDIODRIVER": "dummy", "XDG_DATA_HOME": xdg}
    server = None
    if not os.environ.get("DISPLAY"):
        import xtest
        server, display = xtest.start_xvfb()
        if display:
            env["DISPLAY"] = display
    return env, server
