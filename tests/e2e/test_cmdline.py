"""The runner's messages and exit codes for bad command lines."""
from harness import check, finish, run

USAGE = "usage: stagehand GAME.nds [--window] [--out DIR] [--vblanks N] [--shots V,...]\n"

cases = [
    ([], USAGE),
    (["--scale", "7", "a.nds"], "--scale is 1 to 6 (6: 1536x2304)\n"),
    (["a.nds", "--vblanks"], "--vblanks needs a value\n"),
    (["a.nds", "b.nds"], "unknown argument b.nds\n"),
    (["a.nds", "--layout", "diagonal"], "--layout is stacked, side, top or bottom\n"),
    (["a.nds", "--fps", "30"], "--fps is ds, 60, 120, 240 or uncapped\n"),
    (["a.nds", "--vsync", "maybe"], "--vsync is auto, on or off\n"),
    (["a.nds", "--filter", "crisp"], "--filter is sharp, bilinear, bicubic or soft\n"),
    (["a.nds", "--replace-file", "x"], "--replace-file is NAME=PATH\n"),
    (["a.nds", "--ticks9", "0"], "--ticks9 must be 1 or more\n"),
]
for name in ("RYX", "KM1", "KM2"):
    for args, message in cases:
        code, out, err = run(args, name=name)
        check(code == 2, f"{name} {args}: exit {code}, wanted 2")
        check(err == message, f"{name} {args}: stderr {err!r}, wanted {message!r}")
        check(out == "", f"{name} {args}: wrote to stdout {out!r}")

# a dump that does not exist: the boot fails with the cartridge message
code, out, err = run(["/nonexistent/x.nds", "--out", "/tmp/stagehand-e2e-none"])
check(code == 2, f"missing dump: exit {code}")
check("cannot open /nonexistent/x.nds\n" in err, f"missing dump: {err!r}")
# a build without generated modules boots the dump and says no module matches
import os
from harness import CART
for name in ("RYX", "KM1", "KM2"):
    code, out, err = run([os.path.join(CART, "full.nds"), "--out", "/tmp/stagehand-e2e-none", "--vblanks", "2"], name=name)
    check(code == 2, f"{name} on a test cartridge: exit {code}")
    check("no module of this build matches the ARM9 program\n" in err, f"{name}: {err!r}")
finish()
