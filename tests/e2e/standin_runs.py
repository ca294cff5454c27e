"""Runs of the stand-in games for the end-to-end checks: the runner, the
image, a run with an input script made by tests/standin/play.py, and the
verdict read from its memory dump.

The product runners (RYX-standin, KM1-standin, KM2-standin) carry the game
layer; standin-hooked carries none, logs every note its judge hook sees and
writes the guest words of STANDIN_POKES at their VBlanks."""
import os
import struct
import subprocess
import sys

import harness

SRC = os.environ.get("STAGEHAND_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SRC, "tests", "standin"))
import assets  # noqa: E402,F401
import facts  # noqa: E402
import play  # noqa: E402
import verdict  # noqa: E402

GAMES = facts.ORDER
RUNNERS = {"ryx": "RYX-standin", "km1": "KM1-standin", "km2": "KM2-standin"}


def image(key):
    return os.path.join(harness.BUILD, "standin", key + ".nds")


def built():
    return all(os.path.exists(image(k)) for k in GAMES) and os.path.exists(harness.runner("standin-hooked"))


def run(key, args, out=None, hooked=False, pokes=None, timeout=120):
    """Runs game key (its product runner, or standin-hooked); returns
    (exit code, standard error, output folder)."""
    out = out or harness.tmpdir()
    name = "standin-hooked" if hooked else RUNNERS[key]
    cmd = [harness.runner(name), image(key), "--out", out] + list(args)
    if hooked and "--save-size" not in args:
        cmd += ["--save-size", str(facts.GAMES[key]["save_size"])]
    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    if pokes:
        env["STANDIN_POKES"] = ",".join(f"{a:08X}={v:X}@{at}" + (f"+{n}" if n > 1 else "") for a, v, at, n in pokes)
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env)
    return p.returncode, p.stderr, out


def play_run(key, plan_args=None, args=(), vblanks=None, **kw):
    """Plays a plan of play.py (for vblanks VBlanks, by default the plan's);
    returns (plan, exit code, stderr, verdict, output folder)."""
    plan = play.plan(key, **(plan_args or {}))
    count = vblanks or plan["vblanks"]
    code, err, out = run(key, ["--vblanks", str(count), "--input", plan["script"]] + list(args), **kw)
    v = verdict.read(key, out) if os.path.exists(os.path.join(out, "main.bin")) else None
    return plan, code, err, v, out


def knobbed(key, bits, folder):
    """A copy of the stand-in's image in folder with the test knobs bits in
    its header; returns its path."""
    with open(image(key), "rb") as f:
        data = bytearray(f.read())
    data[facts.PICKS["knobs_at"]] = bits
    path = os.path.join(folder, f"{key}-knobs{bits}.nds")
    with open(path, "wb") as f:
        f.write(data)
    return path


def fresh_save(key):
    """A save as the first boot leaves it: every record unplayed, both
    copies under the CRC."""
    g = facts.game(key)
    size, block = g["save_size"], g["save_block"]
    b = bytearray(size)
    b[:16] = f"STANDIN{g['id']}".encode().ljust(16, b"\0")
    b[16:20] = b"SSV1"
    for s in range(len(g["stages"])):
        for d in range(g["difficulties"]):
            r = 32 + s * g["song_stride"] + d * g["difficulty_stride"]
            if g["record_format"] == 0:
                struct.pack_into("<i", b, r, 0x7FFFFFFF)
            else:
                struct.pack_into("<iii", b, r, -1, -1, -1)
                b[r + 31:r + 34] = b"\xff\xff\xff"
    struct.pack_into("<H", b, block - 2, verdict.crc16(b[16:block - 2]))
    b[size - block:] = b[:block]
    return bytes(b)


def scene_at(v, frame):
    """The scene a run was in at a VBlank, by its verdict."""
    name = None
    for s, f in zip(v["scenes"], v["scene_frames"]):
        if f <= frame:
            name = s
    return name


def skip_unless_built():
    if not built():
        print("the stand-ins are not built: nothing to check")
        harness.finish()
        sys.exit(0)
