"""Texture packs on the cube cartridge (tests/cart/cube), end to end.

The dump: --port tex-dump=D --shot-every 1 --vblanks 64 meets the cube's 8
textures (six faces, one per format 1 to 6, the direct-colour backdrop and
the translucent quad, which has the 16-colour face's texels under another
palette) and writes each once as a PNG of its DS size with one line in
D/index.txt; a second run appends 8 more lines and rewrites the same 8
pictures.

The packs, made from the dump's hashes: P1 holds an exact magenta picture
for the A3I5 face (with a descriptive prefix), a shape checkerboard for the
16-colour face (it covers the translucent quad too) and a white tinted
picture for the 4x4-compressed face (drawn in that texture's most frequent
colour); P2 an exact green picture for the A3I5 face. With
--port tex-pack=P1;P2 the A3I5 face is magenta, with P2;P1 green; the shots
of VBlanks 5 and 14 equal tests/e2e/golden/cube_pack12_v5.png and so on,
exactly on the renderer named in tests/e2e/golden/texpack_renderer.txt and
within a tolerance on any other (STAGEHAND_UPDATE_GOLDENS=1 rewrites them).
The log's count line says 1 picture (the A3I5 face's hash in both folders
counts once) and 1 shape (the tinted picture is not counted) in 2 folders.

Screenshots need an X display for the hidden window's GL context: without
DISPLAY a private Xvfb is started; with neither, the check is skipped."""
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import CART, check, failures, finish, run  # noqa: E402
from harness import tmpdir as new_tmpdir  # noqa: E402
from pictures import (GOLDEN_DIR, gl_strings, golden_mismatch, golden_update, load_png,  # noqa: E402
                      renderer_file, save_png)
import xtest  # noqa: E402

RENDERER = os.path.join(GOLDEN_DIR, "texpack_renderer.txt")
SHOTS = (5, 14)
LINE = re.compile(r"^([0-9a-f]{16}) fmt ([0-7]) (\d+)x(\d+) frame (\d+) tr0 ([01]) shape s([0-9a-f]{16})$")


made = []


def tmpdir():
    """A folder of this check, removed at its end unless a check failed
    (the 64 screenshots of a dump run are large)."""
    made.append(new_tmpdir())
    return made[-1]


def cube(out, args):
    code, _, err = run([os.path.join(CART, "cube.nds"), "--out", out, "--no-dump"] + args, name="stagehand-test")
    check(code == 0, f"cube {' '.join(args)}: exit code {code}\n{err[-2000:]}")
    return err if code == 0 else None


def index_lines(dump):
    path = os.path.join(dump, "index.txt")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def solid(path, w, h, rgb):
    save_png(path, w, h, bytes(rgb) * (w * h))


xtest.display_for_shots()
os.environ.setdefault("LP_NUM_THREADS", "2")

# ---- the dump ----
dump = os.path.join(tmpdir(), "dump")
entries = {}
for run_no in (1, 2):
    if cube(tmpdir(), ["--port", "tex-dump=" + dump, "--shot-every", "1", "--vblanks", "64"]) is None:
        break
    lines = index_lines(dump)
    check(len(lines) == 8 * run_no, f"run {run_no}: index.txt has {len(lines)} lines, not {8 * run_no}")
    pngs = sorted(n for n in os.listdir(dump) if n.endswith(".png"))
    check(len(pngs) == 8, f"run {run_no}: {len(pngs)} pictures in the dump, not 8: {pngs}")
    for line in lines[8 * (run_no - 1):]:
        m = LINE.match(line)
        check(m is not None, f"index line: {line!r}")
        if not m:
            continue
        exact, fmt, w, h, _, _, shape = m.groups()
        if run_no == 1:
            entries.setdefault(int(fmt), []).append((exact, shape))
        else:
            check(any(e == exact for e, _ in entries.get(int(fmt), [])), f"run 2 dumps another texture: {line}")
        png = os.path.join(dump, exact + ".png")
        if os.path.exists(png):
            got = load_png(png)
            check(got[:2] == (int(w), int(h)), f"{png}: {got[0]} x {got[1]}, the line says {w} x {h}")
        else:
            check(False, f"no {png}")

formats = sorted(f for f, es in entries.items() for _ in es)
check(formats == [1, 2, 3, 3, 4, 5, 6, 7], f"the dumped textures' formats: {formats}")
if 3 in entries and len(entries[3]) == 2:
    (e1, s1), (e2, s2) = entries[3]
    check(e1 != e2 and s1 == s2, "the 16-colour face and the translucent quad: two exact hashes, one shape")

# ---- the packs ----
if all(len(entries.get(f, [])) >= 1 for f in (1, 3, 5)):
    root = tmpdir()
    p1, p2 = os.path.join(root, "P1"), os.path.join(root, "P2")
    os.makedirs(p1)
    os.makedirs(p2)
    a3i5, col16, c4x4 = entries[1][0][0], entries[3][0][1], entries[5][0][1]
    solid(os.path.join(p1, f"face one__{a3i5}.png"), 16, 16, (255, 0, 255))
    checker = b"".join(bytes((255, 255, 255) if ((x // 8) ^ (y // 8)) & 1 else (0, 0, 0))
                       for y in range(64) for x in range(64))
    save_png(os.path.join(p1, f"s{col16}.png"), 64, 64, checker)
    solid(os.path.join(p1, f"t{c4x4}.png"), 8, 8, (255, 255, 255))
    solid(os.path.join(p2, f"{a3i5}.png"), 16, 16, (0, 255, 0))

    here = gl_strings()
    exact = here is not None and here == renderer_file(RENDERER)
    shots = {}
    for order, folders in (("12", (p1, p2)), ("21", (p2, p1))):
        out = tmpdir()
        err = cube(out, ["--port", "tex-pack=" + ";".join(folders), "--shots", ",".join(map(str, SHOTS)),
                         "--vblanks", str(SHOTS[-1])])
        if err is None:
            continue
        counts = [line for line in err.splitlines() if "3D: texture packs:" in line]
        check(len(counts) == 1 and counts[0].endswith("3D: texture packs: 1 pictures, 1 shapes, in 2 folder(s)"),
              f"P{order[0]};P{order[1]}: the count lines {counts}")
        check("cannot load" not in err, f"P{order[0]};P{order[1]}: {err[-2000:]}")
        for n in SHOTS:
            path = os.path.join(out, f"v{n}.png")
            if not os.path.exists(path):
                check(False, f"no {path}")
                continue
            got = shots[order, n] = load_png(path)
            golden = os.path.join(GOLDEN_DIR, f"cube_pack{order}_v{n}.png")
            if golden_update():
                save_png(golden, *got)
                print("golden rewritten:", golden)
                continue
            why = golden_mismatch(got, golden, exact, os.path.join(out, f"v{n}-diff.png"))
            check(why is None, f"P{order[0]};P{order[1]} v{n}.png {why}")
    if golden_update() and here:
        with open(RENDERER, "w") as f:
            f.write("# The renderer the texture-pack goldens were made with; on it they match exactly.\n" + here)

    # the pixels the order changes are the A3I5 face's: magenta, then green
    for n in SHOTS:
        if ("12", n) not in shots or ("21", n) not in shots:
            continue
        a, b = shots["12", n][2], shots["21", n][2]
        changed = [i for i in range(0, 256 * 192 * 3, 3) if a[i:i + 3] != b[i:i + 3]]
        check(len(changed) > 500, f"v{n}: only {len(changed)} pixels change with the order")
        magenta = sum(1 for i in changed if min(a[i], a[i + 2]) > a[i + 1])
        green = sum(1 for i in changed if b[i + 1] > max(b[i], b[i + 2]))
        check(magenta == len(changed) and green == len(changed),
              f"v{n}: of {len(changed)} changed pixels {magenta} magenta with P1;P2, {green} green with P2;P1")
if not failures:
    for d in made:
        shutil.rmtree(d, ignore_errors=True)
finish()
