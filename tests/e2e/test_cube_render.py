"""The cube cartridge (tests/cart/cube) through the 3D renderer, end to end.

A headless run with --shots 3,30,60 --vblanks 60 writes v3.png, v30.png and
v60.png equal to their goldens, tests/e2e/golden/cube_v3.png and so on,
exactly on the renderer named in tests/e2e/golden/cube_renderer.txt and
within a tolerance on any other (STAGEHAND_UPDATE_GOLDENS=1 rewrites the
goldens and that file). Mesa's software renderer with one thread
(LP_NUM_THREADS=1) draws the same v60.png. ZEMBLA_POLYS=1 dumps the
polygons of the first frame that has a job: one group of 4. A windowed run
at --scale 2 writes its picture capture at 512 x 768 with the 3D drawn at
that scale: finer than the DS pixels where the 3D is, whole 2 x 2 blocks
on the 2D-only lower screen.

The goldens (256 x 384, the upper screen first) show on the upper screen,
over a dark blue clear, a backdrop of colour squares (red rising across,
green rising down, blue in every other square), a small see-through square
of mixed colours at the top left, a yellow wireframe triangle at the top
right and the lit cube in the middle: at VBlank 3 square-on, its front face
green and cyan squares; at 30 and 60 turned, a face of blue, green, red and
grey squares beside a face of coloured stripes. The lower screen is white.

Screenshots need an X display for the hidden window's GL context: without
DISPLAY a private Xvfb is started; with neither, the check is skipped."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import CART, check, finish, run, tmpdir  # noqa: E402
from pictures import GOLDEN_DIR, gl_strings, load_png, pixel_hash, renderer_file, save_png, within_tolerance, write_diff  # noqa: E402,E501
import xtest  # noqa: E402

RENDERER = os.path.join(GOLDEN_DIR, "cube_renderer.txt")
SHOTS = (3, 30, 60)


def cube(out, args, env=None):
    code, _, err = run([os.path.join(CART, "cube.nds"), "--out", out, "--no-dump"] + args,
                       name="stagehand-test", env=env)
    check(code == 0, f"cube {' '.join(args)}: exit code {code}\n{err[-2000:]}")
    return err if code == 0 else None


def picture(path, size=(256, 384)):
    if not os.path.exists(path):
        check(False, f"no {path}")
        return None
    p = load_png(path)
    check(p[:2] == size, f"{path}: {p[0]} x {p[1]}, not {size[0]} x {size[1]}")
    return p if p[:2] == size else None


xtest.display_for_shots()
# Mesa's software renderer takes a thread per core unless told; CTest runs
# many tests side by side
os.environ.setdefault("LP_NUM_THREADS", "2")

# ---- the goldens ----
out = tmpdir()
shots = {}
if cube(out, ["--shots", ",".join(map(str, SHOTS)), "--vblanks", "60"]) is not None:
    update = os.environ.get("STAGEHAND_UPDATE_GOLDENS", "")
    here = gl_strings()
    exact = here is not None and here == renderer_file(RENDERER)
    for n in SHOTS:
        got = picture(os.path.join(out, f"v{n}.png"))
        if not got:
            continue
        shots[n] = got
        golden = os.path.join(GOLDEN_DIR, f"cube_v{n}.png")
        if update and update != "0":
            save_png(golden, *got)
            print("golden rewritten:", golden)
            continue
        if not os.path.exists(golden):
            check(False, f"no golden {golden} (STAGEHAND_UPDATE_GOLDENS=1 writes it)")
            continue
        want = load_png(golden)
        if pixel_hash(got) == pixel_hash(want):
            continue
        diff = os.path.join(out, f"v{n}-diff.png")
        write_diff(diff, got, want)
        if exact:
            check(False, f"v{n}.png differs from {golden} on its renderer; see {out} and {diff}")
        else:
            why = within_tolerance(got, want)
            check(why is None, f"v{n}.png, on another renderer than the golden's: {why}; see {diff}")
    if update and update != "0" and here:
        with open(RENDERER, "w") as f:
            f.write("# The renderer the cube goldens were made with; on it they match exactly.\n" + here)
    elif here is None:
        print("note: the GL renderer's names could not be read; the goldens were compared with a tolerance")

# ---- one rendering thread draws the same picture ----
if 60 in shots:
    one = tmpdir()
    if cube(one, ["--shots", "60", "--vblanks", "60"], env={"LP_NUM_THREADS": "1"}) is not None:
        same = picture(os.path.join(one, "v60.png"))
        check(same is not None and pixel_hash(same) == pixel_hash(shots[60]),
              "LP_NUM_THREADS=1 draws another v60.png")

# ---- the polygon dump of the first frame with a job ----
err = cube(tmpdir(), ["--shots", "1,2", "--vblanks", "2"], env={"ZEMBLA_POLYS": "1"})
if err is not None:
    polys = [line for line in err.splitlines() if line.startswith("poly attr ")]
    check(len(polys) == 4, f"the first frame dumps {len(polys)} polygons, not 4:\n" + "\n".join(polys))
    for line in polys:
        check(line.count(" (") in (3, 4) and " st " in line and " w " in line, f"dump line: {line}")

# ---- a window at scale 2: the 3D drawn at the picture's scale ----
win = tmpdir()
if cube(win, ["--window", "--mute", "--scale", "2", "--fps", "uncapped", "--shots", "10", "--vblanks", "20"]) is not None:
    pic = picture(os.path.join(win, "v10-2x.png"), (512, 768))
    check(os.path.exists(os.path.join(win, "v10-window.png")), "no window capture v10-window.png")
    if pic:
        w, _, rgb = pic

        def px(x, y):
            return rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]

        def uneven(x0, y0, x1, y1):
            return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
                       if len({px(x, y), px(x + 1, y), px(x, y + 1), px(x + 1, y + 1)}) > 1)

        upper, lower = uneven(0, 0, 512, 384), uneven(0, 384, 512, 768)
        check(lower == 0, f"{lower} DS pixels of the lower screen are not whole 2 x 2 blocks")
        check(upper > 200, f"only {upper} DS pixels of the 3D are finer than 2 x 2 blocks")
finish()
