#!/usr/bin/env python3
"""The stand-ins' layout: each game's objects link with its own linker
script, and fail to link as soon as one fixed word is moved onto the code,
onto the judge or onto another fixed word (ld names the two sections)."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import facts  # noqa: E402

OUT = os.environ["STANDIN_OUT"]
GCC = os.environ.get("STANDIN_GCC", "arm-none-eabi-gcc")
SRC = os.path.dirname(os.path.abspath(__file__))

failures = []


def link(key, moves):
    objs = open(os.path.join(OUT, key, "arm9.objs")).read().strip().split(";")
    with tempfile.TemporaryDirectory() as tmp:
        ld = os.path.join(tmp, "arm9.ld")
        args = [sys.executable, os.path.join(SRC, "facts.py")]
        for name, addr in moves:
            args += ["--move", f"{name}={addr:08X}"]
        r = subprocess.run(args + ["ldscript", key, ld], capture_output=True, text=True)
        if r.returncode:
            return r.returncode, r.stderr
        r = subprocess.run([GCC, "-mcpu=arm946e-s", "-marm", "-nostdlib", "-nostartfiles", "-Wl,-T," + ld,
                            "-o", os.path.join(tmp, "a.elf")] + objs + ["-lgcc"], capture_output=True, text=True)
        return r.returncode, r.stderr


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


for key in facts.ORDER:
    g = facts.game(key)
    rc, err = link(key, [])
    check(rc == 0, f"{key}: the real layout links ({err.strip()})")
    words = facts.fixed_words(g)
    first, second = words[0], words[1]
    cases = [
        # onto the code just after the start
        ((first[0], 0x02000100), ".text"),
        # onto the judge routine
        ((first[0], g["judge"] + 4), ".judge"),
        # onto another fixed word
        ((second[0], first[1]), f".fw_{first[0]}"),
    ]
    for (name, addr), other in cases:
        rc, err = link(key, [(name, addr)])
        check(rc != 0, f"{key}: {name} moved to {addr:08X} must not link")
        check(f".fw_{name}" in err and other in err and "overlap" in err,
              f"{key}: the link error names .fw_{name} and {other}: {err.strip()}")

if failures:
    print(f"{len(failures)} check(s) failed", file=sys.stderr)
    sys.exit(1)
print("all checks passed")
