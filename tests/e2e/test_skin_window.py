"""An imported osu! skin on screen in a windowed run of a copied
RYX-standin.

"Neon.osk", made here, is a skin of white hit circles with a white rim,
black seven-segment combo digits, combo colours magenta and cyan, an orange
approach ring and diamond judgements. It is imported into the skins
folder beside the copied program (--port skin-import, a headless run), and
chosen the way a user's choice is kept: "skin=Neon" in settings.ini. A
windowed run (--window --scale 2) then plays into the test song with
play.py's script and is shot at song clock 620, with two blue notes of the
third group and the first red note of the fourth on screen, each with its
ring.

The log counts the skin's pack (12 atlases, 6 sheets and rings). Where the
game draws its blue and red notes the shot holds the skin's cyan and magenta
discs (the combo colours nearest the game's blue and red), and the orange
ring encircles each of them at the game's ring radius; this holds on any
renderer. The DS-size shot and the window's picture at 2x equal
tests/e2e/golden/skin_window_v*.png exactly on the renderer named in
tests/e2e/golden/skin_renderer.txt, and within a tolerance on any other
(STAGEHAND_UPDATE_GOLDENS=1 rewrites them).

Needs an X display: without DISPLAY a private Xvfb is started; with
neither, the check is skipped."""
import math
import os
import shutil
import subprocess

import harness
import standin_runs as sr
import xtest
from harness import check, finish, tmpdir
from pictures import GOLDEN_DIR, gl_strings, golden_mismatch, golden_update, load_png, renderer_file, save_png
from skin_archives import disc, osk, picture

sr.skip_unless_built()
xtest.display_for_shots()
os.environ.setdefault("LP_NUM_THREADS", "2")

RENDERER = os.path.join(GOLDEN_DIR, "skin_renderer.txt")
SHOT_CLOCK = 620
MAGENTA, CYAN, ORANGE = (255, 0, 255), (0, 255, 255), (255, 128, 0)
# the skin's combo colour nearest each of the game's atlases (yellow,
# green, blue, red)
COMBO_OF = (MAGENTA, CYAN, CYAN, MAGENTA)
SEGMENTS = ("abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg")


def digit(d):
    """A black seven-segment digit, 28 x 48 with a clear margin of 6 on
    each side."""
    w, h, t, m = 28, 48, 6, 6
    boxes = {"a": (0, 0, w, t), "b": (w - t, 0, w, h // 2), "c": (w - t, h // 2, w, h), "d": (0, h - t, w, h),
             "e": (0, h // 2, t, h), "f": (0, 0, t, h // 2), "g": (0, (h - t) // 2, w, (h + t) // 2)}
    on = [boxes[s] for s in SEGMENTS[d]]
    return picture(w + 2 * m, h, lambda x, y: (0, 0, 0) if any(x0 <= x - m < x1 and y0 <= y < y1
                                                               for x0, y0, x1, y1 in on) else None)


def diamond(w, colour):
    return picture(w, w, lambda x, y: colour if abs(x - w / 2) + abs(y - w / 2) <= w / 2 else None)


def neon_skin():
    files = [("skin.ini", b"[General]\r\nName: Neon\r\n[Fonts]\r\nHitCirclePrefix: default\r\nHitCircleOverlap: 2\r\n"
                          b"[Colours]\r\nCombo1: 255,0,255\r\nCombo2: 0,255,255\r\n"),
             ("hitcircle@2x.png", disc(128, 60)), ("hitcircleoverlay@2x.png", disc(128, 60, 52)),
             ("approachcircle@2x.png", disc(128, 63, 55, ORANGE))]
    files += [(f"default-{d}@2x.png", digit(d)) for d in range(10)]
    marks = (("hit300", (0, 255, 0)), ("hit100", (255, 255, 0)), ("hit50", ORANGE), ("hit0", (255, 0, 0)))
    files += [(name + "@2x.png", diamond(48, c)) for name, c in marks]
    return files


def run(work, args, timeout=180):
    """A run of the copied runner in work/prog/ (the skins folder beside
    it); (exit code, stderr)."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=os.path.join(work, "xdg"))
    prog = os.path.join(work, "prog")
    p = subprocess.run([os.path.join(prog, "RYX-standin"), os.path.join(prog, "ryx.nds")] + args,
                       capture_output=True, text=True, timeout=timeout, env=env, cwd=work)
    return p.returncode, p.stderr


def shown_notes(clock):
    """(x, y, atlas, ring radius) of the test song's taps on screen at the
    clock: appeared and not yet hit (the plan hits every note on time)."""
    chart = sr.assets.decode_chart(sr.assets.test_song())
    group, out = 0, []
    for n in chart["notes"]:
        group += n.new_combo
        if n.kind == 0 and n.hit - chart["approach"] <= clock < n.hit:
            # the ring closes from 1.65 to 0.55 of its size over the approach
            r = (141 + 282 * (n.hit - clock) // chart["approach"]) // 8
            out.append((n.x, n.y, (group - 1) % 4, r))
    return out


def near(p, colour):
    """Whether the pixel is the colour, with room for another renderer."""
    return all(abs(p[k] - colour[k]) < 48 for k in range(3))


def pixel(shot, x, y, scale):
    w, _, rgb = shot
    x, y = int(x * scale), int((192 + y) * scale)  # the lower screen
    return rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]


def disc_share(shot, scale, x, y, colour):
    """The share of the lower screen's pixels within 13 of (x, y) (inside
    the rim) that are the colour; the digits take some."""
    inside = [(x + dx / scale, y + dy / scale) for dy in range(-13 * scale, 13 * scale + 1)
              for dx in range(-13 * scale, 13 * scale + 1) if dx * dx + dy * dy <= (13 * scale) ** 2]
    return sum(near(pixel(shot, px, py, scale), colour) for px, py in inside) / len(inside)


def ring_share(shot, scale, x, y, r):
    """The share of 72 directions from (x, y) in which an orange pixel lies
    at a distance of 0.75 r to r (the ring's band)."""
    hits = 0
    for k in range(72):
        a = 2 * math.pi * k / 72
        steps = [0.75 * r + (0.25 * r) * i / (4 * scale) for i in range(4 * scale + 1)]
        spots = [(x + d * math.cos(a), y + d * math.sin(a)) for d in steps]
        hits += any(0 <= px < 256 and 0 <= py < 192 and near(pixel(shot, px, py, scale), ORANGE) for px, py in spots)
    return hits / 72


work = tmpdir()
prog = os.path.join(work, "prog")
os.makedirs(prog)
shutil.copy2(harness.runner("RYX-standin"), prog)
shutil.copy2(sr.image("ryx"), os.path.join(prog, "ryx.nds"))
with open(os.path.join(work, "Neon.osk"), "wb") as f:
    f.write(osk(neon_skin(), "Neon/"))
code, err = run(work, ["--out", os.path.join(work, "import"), "--vblanks", "2", "--port", "skin-import=Neon.osk"])
check(code == 0 and "ryx skins: Imported Neon (18 pictures).\n" in err, f"the import ended with {code}: {err[-800:]}")

settings = os.path.join(work, "xdg", "ryx-native", "RYX", "settings.ini")
os.makedirs(os.path.dirname(settings), exist_ok=True)
with open(settings, "w") as f:
    f.write("skin=Neon\n")

plan = sr.play.plan("ryx")
at = plan["song_start"] + 1 + SHOT_CLOCK  # the song's first frame is its clock 0
out = os.path.join(work, "out")
code, err = run(work, ["--window", "--scale", "2", "--fps", "uncapped", "--out", out, "--no-dump", "--vblanks",
                       str(at), "--input", plan["script"], "--shots", str(at)])
check(code == 0, f"the windowed run ended with {code}: {err[-2000:]}")
check(f"ryx: settings from {settings}\n" in err, f"settings.ini not read: {err[-2000:]}")
check("3D: texture packs: 12 pictures, 6 shapes, in 1 folder(s)\n" in err, f"the skin's pack: {err[-2000:]}")

notes = shown_notes(SHOT_CLOCK)
check(sorted(atlas for *_, atlas, _ in notes) == [2, 2, 3], f"the notes on screen at clock {SHOT_CLOCK}: {notes}")
here = gl_strings()
exact = here is not None and here == renderer_file(RENDERER)
for name, scale, size in ((f"v{at}.png", 1, (256, 384)), (f"v{at}-2x.png", 2, (512, 768))):
    path = os.path.join(out, name)
    if not os.path.exists(path):
        check(False, f"no {path}")
        continue
    shot = load_png(path)
    check(shot[:2] == size, f"{name}: {shot[0]} x {shot[1]}")
    if shot[:2] != size:
        continue
    for x, y, atlas, r in notes:
        share = disc_share(shot, scale, x, y, COMBO_OF[atlas])
        check(share > 0.6, f"{name}: the note at ({x}, {y}) is {COMBO_OF[atlas]} in only {share:.0%} of its disc")
        share = ring_share(shot, scale, x, y, r)
        check(share > 0.6, f"{name}: the orange ring of radius {r} around ({x}, {y}) shows in only {share:.0%}")
    golden = os.path.join(GOLDEN_DIR, f"skin_window_v{SHOT_CLOCK}" + ("-2x" if scale == 2 else "") + ".png")
    if golden_update():
        save_png(golden, *shot)
        print("golden rewritten:", golden)
        continue
    why = golden_mismatch(shot, golden, exact, os.path.join(out, name[:-4] + "-diff.png"))
    check(why is None, f"{name} {why}")
if golden_update() and here:
    with open(RENDERER, "w") as f:
        f.write("# The renderer the skin goldens were made with; on it they match exactly.\n" + here)
finish()
