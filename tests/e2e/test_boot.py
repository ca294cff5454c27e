"""A whole headless run of the full cartridge: module lines, the stop line,
exact DS time in the report, every dump file at its size; the report's
thread counts after a thread switch; --no-dump."""
import os

from harness import CART, check, finish, run, tmpdir

out = tmpdir()
code, _, err = run([os.path.join(CART, "full.nds"), "--out", out, "--vblanks", "60"], name="stagehand-test")
check(code == 0, f"full: exit {code}\n{err}")
check("ARM9: module FULL_ARM9, entry 02000000" in err, "ARM9 module line")
check("ARM7: module FULL_ARM7, entry 02380000" in err, "ARM7 module line")
check("stopped: VBlank limit" in err, "stop line")
# VBlank N is counted at 817,920 + (N - 1) x 1,120,380
check("  60 VBlanks, 0.998 s of DS time\n" in err, f"report time line\n{err}")
sizes = {
    "main.bin": 4 << 20, "itcm.bin": 32 << 10, "dtcm.bin": 16 << 10, "wram7.bin": 64 << 10,
    "swram.bin": 32 << 10, "vram.bin": 0xA4000, "io9.bin": 8 << 10, "io7.bin": 8 << 10,
}
for name, size in sizes.items():
    path = os.path.join(out, name)
    check(os.path.exists(path) and os.path.getsize(path) == size, f"{name} at {size} bytes")
for name in ("sound.txt", "cpus.txt"):
    check(os.path.exists(os.path.join(out, name)), f"{name} written")
cpus = open(os.path.join(out, "cpus.txt")).read()
check(cpus.startswith("ARM9 cpsr ") and "\nARM7 cpsr " in cpus and "vblanks 60\n" in cpus, f"cpus.txt: {cpus}")
main = open(os.path.join(out, "main.bin"), "rb").read()
check(main[0x300000:0x300008] == b"SSAPSSAP", "both verdicts PASS")

# the report after a thread switch names the current thread and the count
out = tmpdir()
code, _, err = run([os.path.join(CART, "threads.nds"), "--out", out, "--vblanks", "10"], name="stagehand-test")
check(code == 0, f"threads: exit {code}")
check(", thread 0 of 2, " in err, f"threads: report\n{err}")

# a program that moves the data TCM through CP15: the dump shows the new base
out = tmpdir()
code, _, err = run([os.path.join(CART, "dtcm.nds"), "--out", out, "--vblanks", "5"], name="stagehand-test")
check(code == 0, f"dtcm: exit {code}\n{err}")
cpus = open(os.path.join(out, "cpus.txt")).read()
check("\ndtcm 027C0000\n" in cpus, f"dtcm: cpus.txt {cpus}")
dtcm = open(os.path.join(out, "dtcm.bin"), "rb").read()
check(dtcm[0x10:0x14] == (0xD7C0FFEE).to_bytes(4, "little"), "dtcm: the stored word in dtcm.bin")

# --no-dump writes no dump file
out = tmpdir()
code, _, err = run([os.path.join(CART, "full.nds"), "--out", out, "--vblanks", "3", "--no-dump"], name="stagehand-test")
check(code == 0, f"--no-dump: exit {code}")
check(not os.path.exists(os.path.join(out, "main.bin")), "--no-dump wrote main.bin")
finish()
