"""A runaway guest stays bounded: the threads cartridge with its ARM7 entry
moved into empty memory (header byte 0x35 set to 0xA0) runs into unmapped
space, and the run still ends at its VBlank limit with a short log and the
memory of a normal run."""
import os
import subprocess

from harness import CART, check, finish, runner, tmpdir

work = tmpdir()
image = os.path.join(work, "runaway.nds")
data = bytearray(open(os.path.join(CART, "threads.nds"), "rb").read())
data[0x35] = 0xA0
open(image, "wb").write(bytes(data))


def run(path):
    """Exit code, the log's size and its text."""
    log = os.path.join(work, os.path.basename(path) + ".log")
    with open(log, "wb") as f:
        p = subprocess.Popen([runner("stagehand-test"), path, "--out", os.path.join(work, "out"), "--vblanks", "40",
                              "--no-dump"], stdout=subprocess.DEVNULL, stderr=f)
        try:
            code = p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            code = None
    return code, os.path.getsize(log), open(log, errors="replace").read()


def peak_kib(path):
    """Peak memory of one run, alone in a child of its own."""
    r = subprocess.run(["python3", "-c", f"""
import resource, subprocess, sys
subprocess.run([{runner("stagehand-test")!r}, {path!r}, "--out", {os.path.join(work, "peak")!r}, "--vblanks", "40",
                "--no-dump"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""], capture_output=True, text=True, timeout=180)
    return int(r.stdout.strip() or 0)


code, size, log = run(image)
check(code == 0, f"runaway run: exit {code}\n{log[-2000:]}")
check("stopped: VBlank limit" in log, f"runaway run: no VBlank limit\n{log[-2000:]}")
check(size < 1 << 20, f"runaway run: {size} bytes of log")
check("messages are not logged" in log, "runaway run: no line about the messages left out")

normal = peak_kib(os.path.join(CART, "threads.nds"))
runaway = peak_kib(image)
check(runaway < normal + 64 * 1024, f"runaway run: peak memory {runaway} KiB, a normal run {normal} KiB")
finish()
