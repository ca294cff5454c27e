"""The Customs screens in real windows: RYX-standin --window under private
Xvfb servers, with 0, 1 and 40 customs, on the stand-in's cartridge and on
a copy without its data/3d/ textures. The "customs-screen" option opens the
full-screen screen at the first main menu; a screenshot shows its header;
Escape closes the screens and the run goes on, a second Escape ends it with
exit code 0. Mesa reports every GL error (MESA_DEBUG): there is none. The
textures are made once each, or each missing pair is logged once; a custom
titled "%n%s%s" (with a BMP picture and a WAV preview) is drawn without
harm."""
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time

import harness
from harness import check, finish, wait_for

try:
    import standin_runs as sr
except ImportError:
    print("no stand-in games in this tree: nothing to check")
    sys.exit(0)

import game_textures  # noqa: E402
import xtest  # noqa: E402

PAIRS = [("marker", p) for p in ("marker_b", "marker_g", "marker_r", "marker_y", "marker_gs")] + [
    ("wave_ring", "wave_ring01"), ("hyouka", "hyouka"), ("combo_num", "combo_num"), ("roll_base", "roll_base")]
F = 13  # Dear ImGui's default font size
BAR_H = 19  # the options bar


def skip(why):
    print("skipped:", why)
    sys.exit(0)


def bmp(w, h, rgb):
    """A 24-bit BMP of one colour."""
    row = bytes(rgb[::-1]) * w
    row += bytes((-len(row)) % 4)
    data = row * h
    return b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) + struct.pack(
        "<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0) + data


def wav(seconds, rate=8000):
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<h", (k * 300) % 20000 - 10000) for k in range(frames))
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


def customs_folder(root, count):
    folder = os.path.join(root, "customs")
    os.makedirs(folder)
    stages = sr.facts.game("ryx")["stages"]
    for i in range(count):
        d = os.path.join(folder, f"c{i:02d}")
        os.makedirs(d)
        title = "%n%s%s" if i == 0 else f"Custom song {i}"
        ini = f"title={title}\nartist=Artist %x{i}\nstage={stages[i % len(stages)]}\nstage_index={i % len(stages)}\n"
        ini += "difficulties=" + ("enhx", "h", "nx")[i % 3] + "\n"
        if i % 2 == 0:
            with open(os.path.join(d, "art.bmp"), "wb") as f:
                f.write(bmp(64, 48, (40 + 5 * i, 120, 200)))
            with open(os.path.join(d, "preview.wav"), "wb") as f:
                f.write(wav(2))
            ini += "art=art.bmp\npreview_custom=preview.wav\n"
        with open(os.path.join(d, "custom.ini"), "w") as f:
            f.write(ini)
    return folder


def one_run(name, image, count, results):
    """One windowed run; results[name] gets (list of failures, log)."""
    fails = []
    work = harness.tmpdir()
    server, display = xtest.start_xvfb(1280, 720)
    if not server:
        results[name] = (["no Xvfb"], "")
        return
    proc = None
    err = []
    try:
        folder = customs_folder(work, count)
        save = os.path.join(work, "ryx.sav")
        with open(save, "wb") as f:
            f.write(sr.fresh_save("ryx"))
        env = dict(os.environ, DISPLAY=display, LP_NUM_THREADS="2", SDL_AUDIODRIVER="dummy", HOME=work,
                   XDG_DATA_HOME=os.path.join(work, "xdg"), MESA_DEBUG="1")
        # at the DS's pace: the VBlank count is only a bound
        cmd = [harness.runner("RYX-standin"), image, "--window", "--scale", "2", "--layout", "side", "--save", save,
               "--out", os.path.join(work, "out"), "--no-dump", "--vblanks", "60000", "--input",
               "321:tap:128:150:3", "--port", "customs-screen", "--port", "customs-dir=" + folder]
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=work)
        reader = threading.Thread(target=lambda: err.extend(proc.stderr), daemon=True)
        reader.start()

        def xdo(*args):
            return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True).stdout.strip()

        def header_row():
            """The share of the window's row along the header's bottom line
            that shows its gold."""
            win = xdo("search", "--name", "Velvet Rush").split("\n")[0]
            if not win:
                return 0
            geo = xdo("getwindowgeometry", "--shell", win)
            ox, oy, w = (int(re.search(k + r"=(-?\d+)", geo).group(1)) for k in ("X", "Y", "WIDTH"))
            y = oy + BAR_H + int(3.6 * F)
            out = subprocess.run(["import", "-window", "root", "-crop", f"{w}x3+{ox}+{y - 1}", "-depth", "8", "txt:-"],
                                 env=env, capture_output=True, text=True).stdout
            px = [tuple(int(v) for v in m) for m in re.findall(r"\d+,\d+: \((\d+),(\d+),(\d+)", out)]
            gold = sum(1 for r, g, b in px if r > 150 and g > 110 and b < 100)
            return gold / max(len(px) / 3, 1)

        def shot(path):
            subprocess.run(["import", "-window", "root", path], env=env, capture_output=True)

        last = PAIRS[-1]
        made = wait_for(lambda: any(last[0] + " (" + last[1] + ")" in line or f"no {last[0]} / {last[1]}" in line
                                    for line in err), 240)
        if not made:
            fails.append("the screen was never drawn (no texture line)")
            return
        shown = wait_for(lambda: header_row() > 0.5, 60)
        shot(os.path.join(work, "customs-screen.png"))
        if not shown:
            fails.append(f"the screenshot shows no header line: {header_row():.2f} of its row gold")
        win = xdo("search", "--name", "Velvet Rush").split("\n")[0]
        xdo("windowfocus", "--sync", win)
        xdo("key", "Escape")
        if not wait_for(lambda: header_row() < 0.2, 60):
            fails.append("Escape did not close the screens")
        time.sleep(1)
        if proc.poll() is not None:
            fails.append(f"the first Escape ended the run ({proc.returncode}): it belongs to the screens")
        shot(os.path.join(work, "closed.png"))
        xdo("windowfocus", "--sync", win)
        xdo("key", "Escape")
        try:
            code = proc.wait(90)
        except subprocess.TimeoutExpired:
            code = None
        if code != 0:
            fails.append(f"the second Escape ends the run with 0, not {code}")
    finally:
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        server.kill()
        server.wait()
    time.sleep(0.2)
    results[name] = (fails, "".join(err))


def main():
    if not sr.built() or not os.path.exists(harness.runner("RYX-standin")):
        skip("the stand-in games are not built")
    for tool in ("xdotool", "import", "Xvfb"):
        if not shutil.which(tool):
            skip(f"no {tool}")
    bare = os.path.join(harness.tmpdir(), "ryx-bare.nds")
    game_textures.bare(sr.image("ryx"), bare)
    runs = [(f"{n} customs, {'textures' if img == sr.image('ryx') else 'no textures'}", img, n)
            for img in (sr.image("ryx"), bare) for n in (0, 1, 40)]
    results = {}
    # three windows at a time, each on a server of its own
    for k in range(0, len(runs), 3):
        threads = [threading.Thread(target=one_run, args=(name, img, n, results)) for name, img, n in runs[k:k + 3]]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    for name, img, n in runs:
        fails, log = results.get(name, (["did not run"], ""))
        for f in fails:
            check(False, f"{name}: {f}\n{log[-3000:]}")
        gl = [line for line in log.splitlines() if "Mesa" in line or "GL_INVALID" in line]
        check(not gl, f"{name}: GL errors: {gl[:5]}")
        check("runtime error" not in log and "AddressSanitizer" not in log, f"{name}: a sanitizer report")
        for tex, pal in PAIRS:
            if img == bare:
                got = log.count(f"ryx romgfx: no {tex} / {pal} on this cartridge\n")
                check(got == 1, f"{name}: the missing {tex} / {pal} logged once, not {got} times")
            else:
                got = len(re.findall(rf"ryx romgfx: {tex} \({pal}\) \d+x\d+ from the cartridge\n", log))
                check(got == 1, f"{name}: {tex} ({pal}) made once, not {got} times")
        check(f"ryx customs: {n} in " in log, f"{name}: the catalogue of {n}")
    finish()


if __name__ == "__main__":
    main()
