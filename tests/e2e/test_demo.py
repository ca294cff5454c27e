"""The demo cartridge (tests/cart/demo), the README's main job, end to end.
A headless run with --shots 3 --vblanks 3 writes v3.png equal to its golden
picture, compared by the hash of the decoded pixels (a difference image is
written on a mismatch; STAGEHAND_UPDATE_GOLDENS=1 rewrites the golden
instead); the same programs run wholly in the interpreter (the demoi
cartridge) draw the same picture. A 600-VBlank run with --shots 60,600 and
--wav writes both pictures, which differ where things move, and a WAV that
Python's wave module reads with the tune in it.

The golden, tests/e2e/golden/demo_v3.png (256 x 384, the upper screen
first), shows on the upper screen a diagonal rainbow from orange at the
top left through yellow, green, cyan, blue and violet to red at the bottom
right; across the top the title "STAGEHAND" in large pale-yellow-to-orange
letters with a dark shadow, and "A CARTRIDGE OF OUR OWN" in small white
letters below it; a dark blue translucent panel (the rainbow shows
through) with five lines of white text beginning "ENGINE A, THE UPPER
SCREEN:"; shaded balls: red at the panel's top left corner, orange, green
and blue below the panel, yellow half behind the title's H, a violet
see-through one behind the panel's text. On the lower screen: a purple
and teal checkerboard of 16-pixel squares, darkened inside a window that
holds five lines of white text beginning "ENGINE B, THE LOWER SCREEN:"
and "VBLANK IRQS" with the count 00002 in yellow; below the window a row
of nine yellow stars on a sine wave.

Screenshots need an X display for the hidden window's GL context: without
DISPLAY a private Xvfb is started; with neither, the check is skipped."""
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(__file__))
from harness import CART, check, finish, run, tmpdir  # noqa: E402
from pictures import load_png, pixel_hash, save_png, write_diff  # noqa: E402
import xtest  # noqa: E402

SOURCE = os.path.abspath(os.environ.get("STAGEHAND_SOURCE_DIR",
                                        os.path.join(os.path.dirname(__file__), "..", "..")))
GOLDEN = os.path.join(SOURCE, "tests", "e2e", "golden", "demo_v3.png")
RATE = 32728  # output samples a second (67,027,964 / 2048)
FRAME = 1120380  # DS time units per frame
FIRST_VBLANK = 192 * 4260


def shoot(cart, out, args):
    image = os.path.join(CART, cart + ".nds")
    code, _, err = run([image, "--out", out, "--no-dump"] + args, name="stagehand-test")
    check(code == 0, f"{cart} {' '.join(args)}: exit code {code}\n{err[-2000:]}")
    return code == 0


def picture(path, what):
    if not os.path.exists(path):
        check(False, f"{what}: no {path}")
        return None
    p = load_png(path)
    check(p[:2] == (256, 384), f"{what}: {p[0]} x {p[1]}, not 256 x 384")
    return p


def screen(p, k):
    """The upper (0) or lower (1) screen's pixels."""
    half = 256 * 192 * 3
    return p[2][k * half:(k + 1) * half]


def colours(rgb):
    return len({rgb[i:i + 3] for i in range(0, len(rgb), 3)})


xtest.display_for_shots()

# ---- three VBlanks: v3.png equals the golden, native and interpreted ----
out = tmpdir()
if shoot("demo", out, ["--shots", "3", "--vblanks", "3"]):
    got = picture(os.path.join(out, "v3.png"), "v3")
    update = os.environ.get("STAGEHAND_UPDATE_GOLDENS", "")
    if got and update and update != "0":
        os.makedirs(os.path.dirname(GOLDEN), exist_ok=True)
        save_png(GOLDEN, *got)
        print("golden rewritten:", GOLDEN)
    elif got:
        if not os.path.exists(GOLDEN):
            check(False, f"no golden {GOLDEN} (STAGEHAND_UPDATE_GOLDENS=1 writes it)")
        else:
            want = load_png(GOLDEN)
            if pixel_hash(got) != pixel_hash(want):
                diff = os.path.join(out, "v3-diff.png")
                write_diff(diff, got, want)
                check(False, f"v3.png differs from {GOLDEN}; see {os.path.join(out, 'v3.png')} and {diff}")
    interp = tmpdir()
    if got and shoot("demoi", interp, ["--shots", "3", "--vblanks", "3"]):
        same = picture(os.path.join(interp, "v3.png"), "interpreted v3")
        check(same is not None and pixel_hash(same) == pixel_hash(got),
              f"the interpreted programs draw another v3: {os.path.join(interp, 'v3.png')}")

# ---- the main job: 600 VBlanks, two screenshots and the WAV ----
out = tmpdir()
wav_path = os.path.join(out, "demo.wav")
if shoot("demo", out, ["--vblanks", "600", "--shots", "60,600", "--wav", wav_path]):
    v60 = picture(os.path.join(out, "v60.png"), "v60")
    v600 = picture(os.path.join(out, "v600.png"), "v600")
    if v60 and v600:
        for k, name in ((0, "upper"), (1, "lower")):
            check(screen(v60, k) != screen(v600, k), f"the {name} screen is the same at VBlanks 60 and 600")
        # the rainbow's colours, the balls' and the text's on the upper screen
        check(colours(screen(v600, 0)) > 200, f"the upper screen has {colours(screen(v600, 0))} colours")
    try:
        w = wave.open(wav_path, "rb")
        rate, channels, width, frames = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
        data = w.readframes(frames)
        w.close()
    except (OSError, wave.Error) as e:
        check(False, f"{wav_path}: {e}")
    else:
        check((rate, channels, width) == (RATE, 2, 2), f"WAV of {rate} Hz, {channels} x {width} bytes")
        want = (FIRST_VBLANK + 599 * FRAME) // 2048 + 1
        check(frames == want, f"{frames} samples, 600 VBlanks hold {want}")
        left = struct.unpack(f"<{len(data) // 2}h", data)[0::2]
        peak = max(map(abs, left), default=0)
        check(peak > 4000, f"the WAV's peak is {peak}: silent")
        # the tune plays in most of every second (its rests are short)
        second = [left[k:k + RATE] for k in range(0, len(left) - RATE + 1, RATE)]
        quiet = [k for k, s in enumerate(second) if sum(1 for v in s if v) < RATE // 2]
        check(len(second) >= 9 and not quiet, f"seconds {quiet} of the WAV are mostly silent")
        print(f"{wav_path}: {frames} samples, peak {peak}")
finish()
