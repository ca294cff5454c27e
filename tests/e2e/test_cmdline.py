"""The runner's messages and exit codes for bad command lines."""
import os

from harness import CART, check, finish, run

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
    (["a.nds", "--scale", "3x"], "--scale is not a number: 3x\n"),
    (["a.nds", "--calls", "99999999999"], "--calls is out of range: 99999999999 (at most 2147483647)\n"),
    (["a.nds", "--audio-latency", "inf"], "--audio-latency is out of range: inf (0.5 to 12)\n"),
    (["a.nds", "--port", "=x"], "--port is NAME[=VALUE]\n"),
    (["a.nds", "--shots", ",,,"], "--shots names no VBlank: ,,,\n"),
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
# errors in an input script or a --replace-file are found before guest code
# runs: exit 2 and one line, control bytes escaped, no report
full = os.path.join(CART, "full.nds")
for args, message in (
    (["--input", "10:A\x1b[2J"], "input: no button A\\x1B[2J\n"),
    (["--input", "x:A"], "input: x:A: x is not a number\n"),
    (["--replace-file", "no/such\x07=/dev/null"], "--replace-file: no no/such\\x07 on the cartridge\n"),
):
    code, out, err = run([full, "--out", "/tmp/stagehand-e2e-none", "--vblanks", "2"] + args, name="stagehand-test")
    check(code == 2, f"{args}: exit {code}, wanted 2\n{err}")
    check(err.endswith(message) and err.count("\n") <= 3 and "VBlanks" not in err, f"{args}: stderr {err!r}")
# a build without generated modules boots the dump and says no module matches
for name in ("RYX", "KM1", "KM2"):
    code, out, err = run([os.path.join(CART, "full.nds"), "--out", "/tmp/stagehand-e2e-none", "--vblanks", "2"], name=name)
    check(code == 2, f"{name} on a test cartridge: exit {code}")
    check("no module of this build matches the ARM9 program\n" in err, f"{name}: {err!r}")
finish()
