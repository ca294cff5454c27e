"""The "skin-import" port option on a copied RYX-standin: an osu! skin
archive made here ("My Skin.osk": every picture the texture pack uses, under
a top folder, with skin.ini) is imported before the run goes on, the success
line is logged, and the new skin folder beside the program holds exactly the
golden set of pictures (names and sizes); a skin of only a hit circle gives
the twelve atlases; a bad archive logs its message and makes no folder. No
settings.ini is written."""
import os
import shutil
import subprocess

import harness
import standin_runs as sr
from harness import check, finish
from pictures import GOLDEN_DIR, png_size
from skin_archives import disc, osk, solid

sr.skip_unless_built()


def full_skin():
    """(name, bytes) of a complete @2x skin, smaller than a real one."""
    files = [("skin.ini", b"[General]\r\nName: Fixture\r\n[Fonts]\r\nHitCirclePrefix: default\r\n"
                          b"[Colours]\r\nCombo1: 255,80,80\r\nCombo2: 80,255,80\r\nCombo3: 80,80,255\r\n")]

    def add(name, data):
        files.append((name + "@2x.png", data))

    add("hitcircle", disc(128, 59))
    add("hitcircleoverlay", disc(128, 60, 54))
    add("approachcircle", disc(128, 63, 59))
    add("reversearrow", disc(64, 30))
    add("sliderfollowcircle", disc(128, 62, 57, (200, 150, 50)))
    for i in range(10):
        add(f"sliderb{i}", disc(64, 24 + i, 0, (50, 100, 255)))
    for i, name in enumerate(("hit300", "hit100", "hit50", "hit0")):
        add(name, disc(64, 16 + 4 * i, 0, (80 * i, 255, 128)))
    for d in range(10):
        add(f"default-{d}", solid(40, 52, alpha=128 + 12 * d))
    for d in range(10):
        add(f"score-{d}", solid(30, 40))
    add("score-x", solid(25, 30))
    add("spinner-circle", disc(128, 62, 0, (25, 25, 230)))
    add("spinner-spin", solid(100, 20, (255, 230, 25)))
    return files


def golden(name):
    """{file name: (width, height)} of a golden list."""
    out = {}
    for line in open(os.path.join(GOLDEN_DIR, name)):
        if line.strip():
            file, size = line.split()
            w, h = size.split("x")
            out[file] = (int(w), int(h))
    return out


def import_run(work, archive):
    """A copied runner and its dump in work/prog/; the archive's file name
    given relative to work (the working folder). (exit code, stderr, skins folder)."""
    prog = os.path.join(work, "prog")
    os.makedirs(prog, exist_ok=True)
    runner = os.path.join(prog, "RYX-standin")
    if not os.path.exists(runner):
        shutil.copy2(harness.runner("RYX-standin"), runner)
        shutil.copy2(sr.image("ryx"), os.path.join(prog, "ryx.nds"))
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=os.path.join(work, "xdg"))
    p = subprocess.run([runner, os.path.join(prog, "ryx.nds"), "--out", os.path.join(work, "out"), "--vblanks", "2",
                        "--port", "skin-import=" + archive], capture_output=True, text=True, timeout=120, env=env,
                       cwd=work)
    return p.returncode, p.stderr, os.path.join(prog, "skins")


def pictures_in(folder):
    return {n: tuple(png_size(os.path.join(folder, n))) for n in sorted(os.listdir(folder))}


work = harness.tmpdir()
with open(os.path.join(work, "My Skin.osk"), "wb") as f:
    f.write(osk(full_skin(), "My Skin/"))
with open(os.path.join(work, "Only Circle.osk"), "wb") as f:
    f.write(osk([("hitcircle.png", disc(128, 60))]))
with open(os.path.join(work, "Broken.osk"), "wb") as f:
    f.write(osk(full_skin())[:-30])  # the end record cut off

code, err, skins = import_run(work, "My Skin.osk")
check(code == 0, f"the run ended with {code}: {err[-400:]}")
check("ryx skins: Imported My Skin (23 pictures).\n" in err, f"the success line: {err[-400:]}")
check(f"ryx skins: My Skin.osk -> {skins}/My Skin: 23 pictures\n" in err, f"the import's line: {err[-400:]}")
got = pictures_in(os.path.join(skins, "My Skin")) if os.path.isdir(os.path.join(skins, "My Skin")) else {}
check(got == golden("skin_import_full.txt"), f"the pack of the full skin: {got}")

code, err, skins = import_run(work, "Only Circle.osk")
check(code == 0 and "ryx skins: Imported Only Circle (12 pictures).\n" in err, f"only a hit circle: {err[-400:]}")
got = pictures_in(os.path.join(skins, "Only Circle")) if os.path.isdir(os.path.join(skins, "Only Circle")) else {}
check(got == golden("skin_import_hitcircle.txt"), f"the pack of only a hit circle: {got}")

code, err, skins = import_run(work, "Broken.osk")
check(code == 0 and "ryx skins: That .osk could not be read.\n" in err, f"a broken archive: {err[-400:]}")
check(sorted(os.listdir(skins)) == ["My Skin", "Only Circle"], f"the skins folder: {os.listdir(skins)}")

written = [os.path.join(d, n) for d, _, names in os.walk(work) for n in names if n == "settings.ini"]
check(not written, f"settings.ini written: {written}")

finish()
