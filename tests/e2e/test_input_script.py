"""The input cartridge driven by the input script of its manifest's
"script" scenario: the keys and touch that both CPUs logged at every VBlank
(in the memory dump) are what the script says, item by item, as this
check's own reading of the script format works them out: KEYINPUT on the
ARM9 and the ARM7, EXTKEYIN (X, Y, pen down), and the touch-screen
controller's X and Y conversions (pixel x 16; pen up: X 0, Y 0xFFF)."""
import json
import os
import struct

from harness import CART, check, finish, run, tmpdir

FRAMES = 64  # VBlanks 1 to 63 are logged (tests/cart/input)
LOG9 = 0x02280000  # word v: KEYINPUT | v << 16
LOG7 = 0x022C0100  # at 8v: EXTKEYIN | KEYINPUT << 16, then X | 0x8000 | Y << 16

KEYS = ["A", "B", "SELECT", "START", "RIGHT", "LEFT", "UP", "DOWN", "R", "L", "X", "Y"]
PAD = {"PAD_SOUTH": "B", "PAD_EAST": "A", "PAD_WEST": "Y", "PAD_NORTH": "X", "PAD_BACK": "SELECT",
       "PAD_START": "START", "PAD_LSHOULDER": "L", "PAD_RSHOULDER": "R", "PAD_DUP": "UP", "PAD_DDOWN": "DOWN",
       "PAD_DLEFT": "LEFT", "PAD_DRIGHT": "RIGHT"}


def steps(script):
    """(first, end, keys, touch) per item; touch is (x, y) or None."""
    out = []
    for item in filter(None, script.split(",")):
        f = item.split(":")
        first = int(f[0])
        if f[1] == "tap":
            x, y = min(max(int(f[2]), 0), 255), min(max(int(f[3]), 0), 191)
            n = int(f[4]) if len(f) > 4 else 9
            out.append((first, first + n, 0, (x, y)))
        else:
            keys = 0
            for name in f[1].split("+"):
                keys |= 1 << KEYS.index(PAD.get(name, name))
            n = int(f[2]) if len(f) > 2 else 9
            out.append((first, first + n, keys, None))
    return out


def frame(script_steps, v):
    keys, touch = 0, None
    for first, end, k, t in script_steps:
        if first <= v < end:
            keys |= k
            touch = t or touch  # the last tap of the script wins
    return keys, touch


manifest = json.load(open(os.path.join(CART, "input.json")))
scenario = next(s for s in manifest["scenarios"] if s["name"] == "script")
args = scenario["args"]
script = args[args.index("--input") + 1]
out = tmpdir()
code, _, err = run([manifest["image"], "--out", out] + args, name="stagehand-test")
check(code == 0, f"exit {code}\n{err}")
main = open(os.path.join(out, "main.bin"), "rb").read()
check(main[0x300000:0x300008] == b"SSAPSSAP", f"verdicts {main[0x300000:0x300010].hex()}")

plan = steps(script)
pressed = touched = 0
for v in range(1, FRAMES):
    keys, touch = frame(plan, v)
    pressed += keys != 0
    touched += touch is not None
    keyinput = ~keys & 0x3FF
    extkeyin = 0x7F & ~((keys >> 10 & 1) | (keys >> 11 & 1) << 1 | (touch is not None) << 6)
    x, y = (touch[0] * 16, touch[1] * 16) if touch else (0, 0xFFF)
    want9 = keyinput | v << 16
    want7 = (extkeyin | keyinput << 16, x | 0x8000 | y << 16)
    got9 = struct.unpack_from("<I", main, LOG9 - 0x02000000 + 4 * v)[0]
    got7 = struct.unpack_from("<2I", main, LOG7 - 0x02000000 + 8 * v)
    check(got9 == want9, f"VBlank {v}: ARM9 logged {got9:08X}, the script says {want9:08X}")
    check(got7 == want7, f"VBlank {v}: ARM7 logged {got7[0]:08X} {got7[1]:08X}, "
                         f"the script says {want7[0]:08X} {want7[1]:08X}")
# the script is a real test: many frames with keys and with the pen down
check(pressed >= 20 and touched >= 10, f"the script presses in {pressed} frames and touches in {touched}")
finish()
