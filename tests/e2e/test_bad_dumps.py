"""Dumps that are not whole cartridges: a clear message and exit 2, never a
crash (the sanitizer build runs this too)."""
import os

from harness import CART, check, finish, run, tmpdir

full = open(os.path.join(CART, "full.nds"), "rb").read()
work = tmpdir()


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


cases = {
    "empty.nds": b"",
    "tiny.nds": b"\x00" * 10,
    "header-only.nds": full[:0x200],
    "truncated.nds": full[:0x5000],  # the ARM9 program is cut
    "text.nds": b"this is not a cartridge\n" * 100,
    "garbage.nds": bytes((k * 37 + 11) & 0xFF for k in range(0x20000)),
}
# an ARM7 offset far past the end of the file
patched = bytearray(full)
patched[0x30:0x34] = (0x7FFFFF00).to_bytes(4, "little")
cases["arm7-past-end.nds"] = bytes(patched)

for name, data in cases.items():
    path = write(name, data)
    code, out, err = run([path, "--out", os.path.join(work, "out-" + name), "--vblanks", "5"], name="stagehand-test")
    check(code == 2, f"{name}: exit {code}, wanted 2\n{err}")
    check(f"cannot open {path}" in err or "no module of this build matches" in err or "lies past" in err,
          f"{name}: no clear message: {err!r}")
    check("ERROR: AddressSanitizer" not in err and "runtime error" not in err, f"{name}: sanitizer report\n{err}")

# a folder given as the dump
code, out, err = run([work, "--out", os.path.join(work, "out-dir")], name="stagehand-test")
check(code == 2, f"folder: exit {code}")
finish()
