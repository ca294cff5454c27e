"""A windowed run under a private Xvfb server: key presses reach the
window through XTest as from a keyboard. F12 writes the DS-resolution
screenshot and the picture and window captures, Alt+Return makes the
window fullscreen, Esc ends the run with exit code 0; the window title
shows the rates."""
import os
import re
import subprocess
import sys
import threading
import time
import zlib
import struct

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import xtest  # noqa: E402

SCREEN = (1280, 1024)


def skip(why):
    print("skipped:", why)
    sys.exit(0)


def load_png(path):
    """(w, h, rows of RGB bytes) of an 8-bit RGB PNG without interlace."""
    data = open(path, "rb").read()
    w, h = struct.unpack(">II", data[16:24])
    i, idat = 8, b""
    while i < len(data):
        n, kind = struct.unpack(">I4s", data[i:i + 8])
        if kind == b"IDAT":
            idat += data[i + 8:i + 8 + n]
        i += 12 + n
    raw = zlib.decompress(idat)
    stride = w * 3 + 1
    rows = []
    for y in range(h):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise ValueError(f"{path}: row filter {line[0]}")
        rows.append(line[1:])
    return w, h, rows


def scaled(rows, n):
    """The picture with each pixel an n x n block."""
    out = []
    for r in rows:
        wide = b"".join(r[x:x + 3] * n for x in range(0, len(r), 3))
        out += [wide] * n
    return out


def wait_for(cond, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(0.05)
    return cond()


def main():
    runner = os.path.join(harness.BIN, "stagehand-test")
    cart = os.path.join(harness.CART, "full.nds")
    if not os.path.exists(runner) or not os.path.exists(cart):
        skip("no stagehand-test or test cartridge in " + harness.BUILD)
    if not xtest.available():
        skip("no libXtst (Debian's libxtst6) to press keys with")
    server, display = xtest.start_xvfb(*SCREEN)
    if not server:
        skip("no Xvfb")
    out = harness.tmpdir()
    # Mesa's software renderer would take a thread per core for the window;
    # two keep this run from starving the other tests CTest runs beside it
    env = dict(os.environ, DISPLAY=display, LP_NUM_THREADS="2")
    proc = subprocess.Popen([runner, cart, "--window", "--mute", "--scale", "2", "--out", out], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    err = []
    reader = threading.Thread(target=lambda: err.extend(proc.stderr), daemon=True)
    reader.start()
    x = None
    try:
        x = xtest.X(display)
        title = re.compile(r"zembla - full\.nds  \|  2x  \|  \d+\.\d frames/s, \d+ pictures/s$")
        names = []

        def titled():
            names[:] = x.window_names()
            return any(title.match(n) for n in names)

        harness.check(wait_for(titled, 30), f"the window title shows the rates: {names}")
        x.move(SCREEN[0] // 2, SCREEN[1] // 2)  # the window is centred; the pointer gives it the keys

        def files(*names):
            return lambda: all(os.path.exists(os.path.join(out, n)) for n in names)

        x.key("F12")
        shot1 = ("shot1.png", "shot1-2x.png", "shot1-window.png")
        harness.check(wait_for(files(*shot1), 10), f"F12 writes {shot1}: {sorted(os.listdir(out))}")
        if files(*shot1)():
            time.sleep(0.2)  # written whole
            ds = load_png(os.path.join(out, "shot1.png"))
            pic = load_png(os.path.join(out, "shot1-2x.png"))
            win = load_png(os.path.join(out, "shot1-window.png"))
            harness.check(ds[:2] == (256, 384), f"shot1.png is 256x384: {ds[:2]}")
            harness.check(pic[:2] == (512, 768), f"shot1-2x.png is 512x768: {pic[:2]}")
            harness.check(win[:2] == (512, 768), f"the window at 2x is 512x768: {win[:2]}")
            # the GPU's picture is the CPU's composition, each DS pixel a 2 x 2
            # block, and the sharp filter shows it unchanged at 2x
            harness.check(pic[2] == scaled(ds[2], 2), "shot1-2x.png is shot1.png in 2 x 2 blocks")
            harness.check(win[2] == pic[2], "the window shows the 2x picture unchanged")

        x.key("Alt_L", "Return")
        time.sleep(0.5)
        x.key("F12")
        harness.check(wait_for(files("shot2-window.png"), 10), "a second F12 writes shot2-window.png")
        if files("shot2-window.png")():
            time.sleep(0.2)
            w, h, _ = load_png(os.path.join(out, "shot2-window.png"))
            harness.check((w, h) == SCREEN, f"after Alt+Return the window fills the screen: {w}x{h}")

        x.key("Escape")
        try:
            code = proc.wait(15)
        except subprocess.TimeoutExpired:
            code = None
        harness.check(code == 0, f"Esc ends the run with exit code 0: {code}")
        reader.join(5)
        log = "".join(err)
        harness.check("stopped: by the host" in log, "the run stops by the host")
        harness.check("the DS's pace" in log, "the pace is logged")
        if harness.failures:
            print(log, file=sys.stderr)
    finally:
        if proc.poll() is None:
            proc.kill()
        if x:
            x.close()
        server.kill()
        server.wait()
    harness.finish()


if __name__ == "__main__":
    main()
