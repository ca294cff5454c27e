"""The stand-ins draw their notes, approach rings and life bar as textured
3D quads of their data/3d/ cartridge files.

Each game plays its test song and is shot at song clock 620 (two blue notes
of the third group with their rings, the first red one appearing, the life
bar): once as built, once with --replace-file of three palettes (the blue
marker's fill made magenta, the ring's colours yellow, the gauge fill's
green). The pixels that differ are exactly the ones those palettes colour
in the 3D layer of the lower screen, in their new colours.

The textures a song submits, dumped by the texture packs (--port
tex-dump) at clocks 480, 620, 870 and 1790 (every marker palette, the
slider ball's grey among them, the judgement marks, the spinner), are 13
16-colour textures whose exact and shape hashes hold the facts header's
kAtlasTextures, kLifeBarTextures and k...Shape values. A pack of a magenta
picture for the blue atlas's exact hash turns the blue notes' quads
magenta in the shot at clock 620, one of a yellow picture for the approach
ring's shape hash the rings' quads yellow, and No-Fail (--port no-fail,
the life bar hidden) leaves the backdrop where the life bar was.

A texture file cut short and one far larger than a texture (64 KiB) leave
the song to play as ever.

Screenshots need an X display for the hidden window's GL context: without
DISPLAY a private Xvfb is started; with neither, the check is skipped."""
import os
import re
import struct

import standin_runs as sr
import xtest
from harness import check, finish, tmpdir
from pictures import load_png, save_png

sr.skip_unless_built()
xtest.display_for_shots()
os.environ.setdefault("LP_NUM_THREADS", "2")

SHOT_CLOCK = 620
DUMP_CLOCKS = (480, 620, 870, 1790)
MAGENTA, YELLOW, GREEN = (31, 0, 31), (31, 31, 0), (0, 31, 0)


def vblank_of(plan, clock):
    # the song's first frame is its clock 0; a shot shows the frame before it
    return plan["song_start"] + 1 + clock


def shots(key, clocks, args=()):
    """The lower screens (RGB bytes) at the song clocks, and the log."""
    plan = sr.play.plan(key)
    at = [vblank_of(plan, c) for c in clocks]
    code, err, out = sr.run(key, ["--vblanks", str(at[-1]), "--input", plan["script"], "--no-dump", "--shots",
                                  ",".join(map(str, at))] + list(args))
    check(code == 0, f"{key} {' '.join(args)}: exit code {code}\n{err[-2000:]}")
    pictures = {}
    for c, v in zip(clocks, at):
        path = os.path.join(out, f"v{v}.png")
        if code == 0 and os.path.exists(path):
            w, h, rgb = load_png(path)
            check((w, h) == (256, 384), f"{path}: {w} x {h}")
            pictures[c] = rgb[256 * 192 * 3:]
        else:
            check(code != 0, f"{key}: no shot {path}")
    return pictures, err


def kind(p, colour):
    """Whether the pixel is clearly the 5-bit colour (as the display
    widens it), with some room for another renderer."""
    return all(abs(p[k] - (c * 255 // 31)) < 48 for k, c in enumerate(colour))


def changes(a, b, colours):
    """Counts of the changed pixels by the colour of b they have ('other'
    for any that has none of them), and the box (x0, y0, x1, y1) around
    each colour's."""
    counts = {c: 0 for c in colours}
    counts["other"] = 0
    boxes = {}
    for i in range(0, len(a), 3):
        if a[i:i + 3] == b[i:i + 3]:
            continue
        p = b[i:i + 3]
        hit = next((c for c in colours if kind(p, c)), "other")
        counts[hit] += 1
        x, y = i // 3 % 256, i // 3 // 256
        x0, y0, x1, y1 = boxes.get(hit, (x, y, x, y))
        boxes[hit] = (min(x0, x), min(y0, y), max(x1, x + 1), max(y1, y + 1))
    return counts, boxes


def shown_notes(clock):
    """(x, y, hit) of the test song's blue taps on the screen at the clock:
    appeared, not yet hit (the plan hits every note on time)."""
    chart = sr.assets.decode_chart(sr.assets.test_song())
    group, out = 0, []
    for n in chart["notes"]:
        group += n.new_combo
        if n.kind == 0 and (group - 1) % 4 == 2 and n.hit - chart["approach"] <= clock < n.hit:
            out.append((n.x, n.y, n.hit))
    return out


def around(points, r):
    xs, ys = [x for x, _, _ in points], [y for _, y, _ in points]
    return (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r)


def inside(box, bound):
    return box[0] >= bound[0] and box[1] >= bound[1] and box[2] <= bound[2] and box[3] <= bound[3]


def palette(data, colours):
    """A palette file with the colours at the given indices."""
    words = list(struct.unpack("<16H", data))
    for index, (r, g, b) in colours.items():
        words[index] = r | g << 5 | b << 10
    return struct.pack("<16H", *words)


work = tmpdir()
plain = {}
for key in sr.GAMES:
    tex = sr.assets.textures(key)
    swaps = {"marker_b": {2: MAGENTA}, "wave_ring01": {1: YELLOW, 2: YELLOW},
             "gauge_fill": {k: GREEN for k in range(1, 9)}}
    args = []
    for name, colours in swaps.items():
        path = os.path.join(work, f"{key}_{name}.ntfp")
        with open(path, "wb") as f:
            f.write(palette(tex[name + ".ntfp"], colours))
        args += ["--replace-file", f"data/3d/{name}.ntfp={path}"]
    a, _ = shots(key, [SHOT_CLOCK])
    b, _ = shots(key, [SHOT_CLOCK], args)
    if SHOT_CLOCK not in a or SHOT_CLOCK not in b:
        continue
    plain[key] = a[SHOT_CLOCK]
    n, box = changes(a[SHOT_CLOCK], b[SHOT_CLOCK], (MAGENTA, YELLOW, GREEN))
    # two blue notes' fills, the rings' bands, the fill of a full gauge
    check(n[MAGENTA] > 700 and n[YELLOW] > 1500 and n[GREEN] > 1300 and n["other"] == 0,
          f"{key}: the replaced palettes change {n} pixels of the song")
    # each where it belongs: the notes' 32 x 32 circles, the gauge along
    # the top (inside its frame)
    blue = shown_notes(SHOT_CLOCK)
    check(len(blue) == 2 and inside(box.get(MAGENTA, (0, 0, 0, 0)), around(blue, 16)),
          f"{key}: the blue fills lie in {box.get(MAGENTA)}, the notes at {blue}")
    fill = box.get(GREEN, (0, 0, 0, 0))
    check(inside(fill, (66, 2, 190, 14)) and fill[2] - fill[0] > 100, f"{key}: the gauge fill lies in {fill}")

# damaged texture files: a texture file cut short and one far larger than
# any texture are read only as far as the texture goes; the song plays on
cut, large = os.path.join(work, "cut.ntft"), os.path.join(work, "large.ntft")
with open(cut, "wb") as f:
    f.write(b"\x11\x22\x33")
with open(large, "wb") as f:
    f.write(bytes(range(256)) * 256)
plan, code, err, v, _ = sr.play_run("ryx", args=["--replace-file", f"data/3d/marker.ntft={cut}", "--replace-file",
                                                 f"data/3d/wave_ring.ntft={large}"])
check(code == 0 and v and v["songs_cleared"] == 1 and v["scenes"] == plan["scenes"],
      f"ryx with damaged textures: exit code {code}, {v and v['scenes']}\n{err[-2000:]}")

# ---- texture packs ----
header = open(os.path.join(sr.harness.BUILD, "standin", "include", "standin_facts.h")).read()


def facts_of(key):
    body = header[header.index(f"namespace {key} {{"):]
    body = body[:body.index(f"}}  // namespace {key}")]

    def hashes(name):
        return [int(x, 16) for x in re.findall(r"0x([0-9A-F]{16})ull", re.search(name + r"[^;]*;", body).group(0))]

    return dict(atlases=hashes("kAtlasTextures"), life_bar=hashes("kLifeBarTextures"),
                shapes=[hashes(f"k{n}Shape")[0] for n in ("Approach", "Judge", "Spinner", "Combo")])


LINE = re.compile(r"^([0-9a-f]{16}) fmt ([0-7]) (\d+)x(\d+) frame (\d+) tr0 ([01]) shape s([0-9a-f]{16})$")
for key in sr.GAMES:
    want = facts_of(key)
    dump = os.path.join(work, key + "_dump")
    shots(key, DUMP_CLOCKS, ["--port", "tex-dump=" + dump])
    index = os.path.join(dump, "index.txt")
    lines = open(index).read().splitlines() if os.path.exists(index) else []
    seen = [LINE.match(line) for line in lines]
    check(all(seen) and len(seen) == 13, f"{key}: the dump's index holds {len(lines)} lines, not 13: {lines}")
    seen = [m.groups() for m in seen if m]
    check(all(fmt == "3" and tr0 == "1" for _, fmt, _, _, _, tr0, _ in seen), f"{key}: formats {seen}")
    exact = {int(e, 16) for e, *_ in seen}
    shape = {int(s, 16) for *_, s in seen}
    check(set(want["atlases"]) <= exact, f"{key}: kAtlasTextures {want['atlases']} not all among {exact}")
    check(set(want["life_bar"]) <= exact, f"{key}: kLifeBarTextures {want['life_bar']} not all among {exact}")
    check(set(want["shapes"]) <= shape, f"{key}: the shapes {want['shapes']} not all among {shape}")

    if key not in plain:
        continue
    # packs, in one game (the notes' textures are the same in all three)
    picks = ((MAGENTA, f"{want['atlases'][2]:016x}", 1000, "1 pictures, 0 shapes"),
             (YELLOW, f"s{want['shapes'][0]:016x}", 4000, "0 pictures, 1 shapes"))
    for colour, name, least, count in picks if key == "ryx" else ():
        pack = os.path.join(work, f"{key}_pack_{name}")
        os.makedirs(pack)
        save_png(os.path.join(pack, name + ".png"), 8, 8, bytes(c * 255 // 31 for c in colour) * 64)
        got, err = shots(key, [SHOT_CLOCK], ["--port", "tex-pack=" + pack])
        check(f"3D: texture packs: {count}, in 1 folder(s)" in err, f"{key}: the count line of {name}.png")
        if SHOT_CLOCK in got:
            n, box = changes(plain[key], got[SHOT_CLOCK], (colour,))
            check(n[colour] > least and n["other"] == 0, f"{key}: {name}.png changes {n} pixels of the song")
            if colour == MAGENTA:
                check(inside(box.get(colour, (0, 0, 0, 0)), around(shown_notes(SHOT_CLOCK), 16)),
                      f"{key}: the pack's blue notes lie in {box.get(colour)}")
    # No-Fail hides the life bar: the backdrop where it was
    got, _ = shots(key, [SHOT_CLOCK], ["--port", "no-fail"])
    if SHOT_CLOCK in got:

        def bar(rgb):
            return {rgb[(y * 256 + x) * 3:(y * 256 + x) * 3 + 3] for y in range(16) for x in range(58, 198)}

        hidden = bar(got[SHOT_CLOCK])
        check(hidden == {got[SHOT_CLOCK][0:3]} and len(bar(plain[key])) > 4,
              f"{key}: with No-Fail the life bar's place holds {len(hidden)} colours")
finish()
