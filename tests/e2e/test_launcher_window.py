"""The launcher's window under Xvfb, from a program folder of its own: the
launcher copied beside fake runner builds (RYX, KM1, KM2) that record how
they were started. Judged by the --shot screenshot, launcher.ini, the
runner's record and log, and the launcher's messages on standard error."""
import json
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import launcher_fixture as f  # noqa: E402

if not os.environ.get("DISPLAY"):
    print("skipped: no DISPLAY (run under scripts/xvfb.sh)")
    sys.exit(0)

HERE = os.path.dirname(os.path.abspath(__file__))
PLAIN = os.path.join(harness.BIN, "launcher")
HASHED = os.path.join(harness.BUILD, "launcher-hashed", "launcher")
STANDIN = os.path.join(harness.BUILD, "standin")
if not os.path.exists(HASHED) or not os.path.exists(os.path.join(STANDIN, "ryx.nds")):
    print("skipped: the stand-in games (and the launcher that knows their hashes) are not built")
    sys.exit(0)
DUMPS = {code: os.path.join(STANDIN, name + ".nds") for code, name in (("RYX", "ryx"), ("KM1", "km1"), ("KM2", "km2"))}
BACKGROUND = (19, 19, 23)
tmp = harness.tmpdir()


def program_folder(name, launcher=PLAIN, runners=("RYX", "KM1", "KM2"), portable=True):
    """A folder with the launcher, the fake runners and portable.txt."""
    d = os.path.join(tmp, name)
    os.makedirs(d)
    shutil.copy(launcher, os.path.join(d, "launcher"))
    for r in runners:
        shutil.copy(os.path.join(HERE, "fake_runner.py"), os.path.join(d, r))
        os.chmod(os.path.join(d, r), 0o755)
    if portable:
        open(os.path.join(d, "portable.txt"), "w").close()
    return d


def launch(folder, args, env=None, cwd=None):
    e = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=os.path.join(folder, "xdg"))
    e.update(env or {})
    p = subprocess.run([os.path.join(folder, "launcher")] + args, capture_output=True, text=True, timeout=60, env=e,
                       cwd=cwd or folder)
    notes = [line[len("launcher: "):] for line in p.stderr.splitlines() if line.startswith("launcher: ")]
    return p.returncode, notes, p.stderr


def load_bmp(path):
    """(w, h, pixel(x, y) -> (r, g, b)) of a 24- or 32-bit BMP."""
    data = open(path, "rb").read()
    off, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    bpp, = struct.unpack_from("<H", data, 28)
    step = bpp // 8
    stride = (w * step + 3) & ~3

    def pixel(x, y):
        row = abs(h) - 1 - y if h > 0 else y
        i = off + row * stride + x * step
        return data[i + 2], data[i + 1], data[i]

    return w, abs(h), pixel


def png(path, w, h):
    raw = b"".join(b"\0" + bytes([200, 80, 40, 255]) * w for _ in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                 chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ini_of(folder):
    path = os.path.join(folder, "launcher.ini")
    return open(path).read() if os.path.exists(path) else None


# 1. No arguments but the data folder and the shot: the window's size, the
# background in its corners, and no launcher.ini written.
d = program_folder("plain")
data = os.path.join(d, "D")
shot = os.path.join(d, "s.bmp")
code, notes, err = launch(d, ["--data", data, "--shot", shot, "--shot-frame", "3"])
harness.check(code == 0, f"plain start: exit {code}: {err}")
if os.path.exists(shot):
    w, h, px = load_bmp(shot)
    harness.check((w, h) == (860, 720), f"window {w} x {h}, not 860 x 720")
    for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        harness.check(px(x, y) == BACKGROUND, f"corner {x},{y} is {px(x, y)}, not the background")
else:
    harness.check(False, "no screenshot written")
harness.check(ini_of(data) is None, "launcher.ini written without a dump taken")
# the first frame already lays the cards out as later frames do
first = os.path.join(d, "first.bmp")
launch(d, ["--data", data, "--shot", first, "--shot-frame", "1"])
harness.check(os.path.exists(first) and open(first, "rb").read() == open(shot, "rb").read(),
              "the first frame's picture differs from the third's")

# 2. A header picture makes the window taller by its height at 824 pixels
# wide less 40; --music-wav without --rom starts the window as usual.
png(os.path.join(d, "header.png"), 1648, 400)
wav = os.path.join(d, "out.wav")
code, notes, err = launch(d, ["--data", data, "--shot", shot, "--shot-frame", "1", "--music-wav", "STRM_MENU_A", wav])
harness.check(code == 0 and not os.path.exists(wav), f"header and --music-wav without a dump: exit {code}")
if os.path.exists(shot):
    w, h, px = load_bmp(shot)
    harness.check((w, h) == (860, 880), f"with the header the window is {w} x {h}, not 860 x 880")
os.remove(os.path.join(d, "header.png"))

# 3. Three --rom: one of ours (given relative to the working directory), a
# DS dump of another game and a file that is no dump. This package knows no
# expected hash, so the first is taken by its game code, unchecked.
work = os.path.join(tmp, "work")
os.makedirs(work)
shutil.copy(DUMPS["RYX"], os.path.join(work, "vlve.nds"))
with open(os.path.join(work, "other.nds"), "wb") as fh:
    fh.write(f.nds("ABCD", {"readme.txt": b"x"}, title_en="Other Game\nPublisher"))
with open(os.path.join(work, "junk.bin"), "wb") as fh:
    fh.write(b"\x01\x02 no cartridge here " * 100)
code, notes, err = launch(d, ["--data", data, "--rom", "vlve.nds", "--rom", "other.nds", "--rom", "junk.bin",
                              "--shot", shot], cwd=work)
harness.check(code == 0, f"three dumps: exit {code}: {err}")
harness.check(ini_of(data) == "# Velvet Kazoo: Encore Hall, the launcher: the cartridge dumps chosen\n"
              f"rom_RYX={os.path.join(work, 'vlve.nds')}\nrom_KM1=\nrom_KM2=\nmusic=1\n",
              f"launcher.ini after three dumps: {ini_of(data)!r}")
want = ["Velvet Rush: ready to play (this package cannot check that the dump is unmodified).",
        "other.nds is a DS dump (ABCD, Other Game), but not one of these three games.",
        "junk.bin is not a Nintendo DS cartridge dump."]
harness.check(notes[:3] == want, f"notes {notes}")

# 4. A path with a line break is refused: launcher.ini keeps one path a line.
before = ini_of(data)
code, notes, err = launch(d, ["--data", data, "--rom", "bad\nrom_KM1=/x.nds", "--shot", shot, "--shot-frame", "1"],
                          cwd=work)
harness.check(code == 0 and ini_of(data) == before, f"a path with a line break changed launcher.ini: {ini_of(data)!r}")
harness.check(any("line break" in n for n in notes), f"no note for the path with a line break: {notes}")

# 5. The dumps' hashes known: play starts RYX with the absolute dump and
# --window in the program folder, its output goes to the game's log, and
# the exit code 3 marks the card. The dump's name starts with '-'.
h = program_folder("hashed", launcher=HASHED)
shutil.copy(DUMPS["RYX"], os.path.join(work, "-vlve.nds"))
code, notes, err = launch(h, ["--rom", "-vlve.nds", "--play", "RYX", "--shot", shot], env={"FAKE_RUNNER_EXIT": "3"},
                          cwd=work)
harness.check(code == 0, f"play: exit {code}: {err}")
harness.check("Velvet Rush: ready to play." in notes, f"with its hash known the dump is verified: {notes}")
rec_path = os.path.join(h, "RYX.record.json")
if os.path.exists(rec_path):
    rec = json.load(open(rec_path))
    harness.check(rec["argv"] == [os.path.join(h, "RYX"), os.path.join(work, "-vlve.nds"), "--window"],
                  f"runner arguments {rec['argv']}")
    harness.check(os.path.realpath(rec["cwd"]) == os.path.realpath(h), f"runner working directory {rec['cwd']}")
else:
    harness.check(False, "RYX was not started")
log = os.path.join(h, "userdata", "RYX", "RYX.log")
text = open(log).read() if os.path.exists(log) else ""
harness.check("RYX fake runner: standard output" in text and "RYX fake runner: standard error" in text,
              f"the runner's log holds {text!r}")
harness.check("RYX ended with code 3" in notes, f"no exit code 3 seen: {notes}")
harness.check(os.path.exists(os.path.join(h, "userdata", "Launcher", "launcher.ini")),
              "launcher.ini is not in the portable Launcher folder")

# 6. A runner ended by a signal is told apart from an exit code; with the
# runner running at the shot's frame the launcher waits for its end.
code, notes, err = launch(h, ["--rom", "-vlve.nds", "--play", "RYX", "--shot", shot, "--shot-frame", "2"],
                          env={"FAKE_RUNNER_SIGNAL": "9", "FAKE_RUNNER_SLEEP": "1"}, cwd=work)
harness.check(code == 0 and "RYX ended by signal 9" in notes, f"signal: exit {code}, {notes}")

# 7. A runner build missing from the package: --play of its game does nothing.
part = program_folder("partial", launcher=HASHED, runners=("RYX",))
code, notes, err = launch(part, ["--rom", DUMPS["KM2"], "--play", "KM2", "--shot", shot,
                                 "--shot-frame", "1"])
harness.check(code == 0 and "Kazoo March 2: ready to play." in notes and not any("started" in n for n in notes),
              f"--play of a game not in the package: exit {code}, {notes}")

# 7b. The chart editor's button shows only when its program exists.
os.remove(os.path.join(h, "userdata", "Launcher", "launcher.ini"))
code, _, _ = launch(h, ["--shot", shot, "--shot-frame", "2"])
w, hh, px = load_bmp(shot)
row = [px(x, y) for y in range(hh - 80, hh - 40) for x in range(0, 140)]
cs = os.path.join(h, "Chartsmith")
os.makedirs(cs)
shutil.copy(os.path.join(HERE, "fake_runner.py"), os.path.join(cs, "Chartsmith"))
os.chmod(os.path.join(cs, "Chartsmith"), 0o755)
code, _, _ = launch(h, ["--shot", shot, "--shot-frame", "2"])
w, hh, px = load_bmp(shot)
row_with = [px(x, y) for y in range(hh - 80, hh - 40) for x in range(0, 140)]
harness.check(row != row_with, "the bottom row looks the same with and without Chartsmith")

# 8. Clicks on a card's buttons open the game's data folder and its log as
# file:// URLs with the folder's space and '%' percent-encoded, through
# the system's URL handler (a fake xdg-open on PATH records them).
if shutil.which("xdotool"):
    odd = program_folder("prog dir %x", launcher=HASHED)
    fake_bin = os.path.join(tmp, "bin")
    os.makedirs(fake_bin)
    with open(os.path.join(fake_bin, "xdg-open"), "w") as fh:
        fh.write('#!/bin/sh\nprintf \'%s\\n\' "$1" >>"$FAKE_XDG_LOG"\n')
    # the file dialog: zenity that answers with the Velvet Rush dump
    with open(os.path.join(fake_bin, "zenity"), "w") as fh:
        fh.write('#!/bin/sh\nprintf \'%s\\n\' "$FAKE_PICK"\n')
    for tool in ("xdg-open", "zenity"):
        os.chmod(os.path.join(fake_bin, tool), 0o755)
    urls = os.path.join(tmp, "urls.txt")
    e = dict(os.environ, SDL_AUDIODRIVER="dummy", FAKE_RUNNER_EXIT="3", FAKE_XDG_LOG=urls,
             FAKE_PICK=os.path.join(work, "vlve.nds"),
             PATH=fake_bin + os.pathsep + os.environ["PATH"], XDG_DATA_HOME=os.path.join(odd, "xdg"))
    p = subprocess.Popen([os.path.join(odd, "launcher"), "--rom", os.path.join(work, "-vlve.nds"), "--play", "RYX"],
                         cwd=odd, env=e, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(p.stderr), daemon=True)
    reader.start()
    ini_path = os.path.join(odd, "userdata", "Launcher", "launcher.ini")

    def wait_for(cond, seconds=20):
        end = time.time() + seconds
        while not cond() and time.time() < end:
            time.sleep(0.05)

    try:
        # xdotool's search ends empty when a window it walks goes away (an X
        # error), so it is asked again until the launcher's window is found
        win = []
        end = time.time() + 20
        while not win and time.time() < end:
            win = subprocess.run(["xdotool", "search", "--sync", "--name", "Velvet Kazoo"], capture_output=True,
                                 text=True, timeout=20).stdout.split()
        if not win:
            raise SystemExit("FAIL: the launcher's window was not found")
        # the child's end seen: the card offers its log
        wait_for(lambda: any("RYX ended with code 3" in line for line in lines))
        def url_count():
            return len(open(urls).read().splitlines()) if os.path.exists(urls) else 0

        def ini_has_km1():
            return os.path.exists(ini_path) and "rom_KM1=/" in open(ini_path).read()

        # "Save folder", "Open log" of the first card, "Choose dump..." of the
        # second, each clicked until it took effect: a loaded machine may draw
        # the hover a few frames after the pointer arrived
        for (x, y), done in (((500, 232), lambda: url_count() >= 1), ((615, 232), lambda: url_count() >= 2),
                             ((360, 387), ini_has_km1)):
            for _ in range(5):
                subprocess.run(["xdotool", "mousemove", "--window", win[0], str(x), str(y)], timeout=10)
                time.sleep(0.3)
                subprocess.run(["xdotool", "click", "1"], timeout=10)
                wait_for(done, seconds=4)
                if done():
                    break
    finally:
        p.terminate()
        p.wait(timeout=20)
        reader.join(timeout=5)
    err = "".join(lines)
    harness.check(p.returncode == 0, f"the launcher ended by SIGTERM with {p.returncode}: {err}")
    folder = "file://" + os.path.join(odd, "userdata", "RYX").replace(" ", "%20").replace("%x", "%25x") + "/"
    got = open(urls).read().splitlines() if os.path.exists(urls) else []
    harness.check(got == [folder, folder + "RYX.log"], f"URLs opened: {got}, expected {folder} and its log")
    # a dump chosen on a card stays on that card, even when it is another game's
    ini = open(ini_path).read()
    harness.check(f"rom_KM1={os.path.join(work, 'vlve.nds')}\n" in ini, f"the dialog's dump on Kazoo March's card: {ini!r}")

# 9. Without a Japanese font (fontconfig told to leave out every font for
# Japanese) the Kazoo March
# cards leave out their banner titles; Velvet Rush's stays.
conf = os.path.join(tmp, "fonts.conf")
with open(conf, "w") as fh:
    fh.write('<?xml version="1.0"?>\n<fontconfig><include ignore_missing="yes">/etc/fonts/fonts.conf</include>'
             '<selectfont><rejectfont><pattern><patelt name="lang"><string>ja</string></patelt></pattern>'
             '</rejectfont></selectfont></fontconfig>\n')
shots = {}
for label, env in (("all fonts", {}), ("no Japanese", {"FONTCONFIG_FILE": conf})):
    # remembered dumps: checked at start-up, without the pop of a new one
    with open(os.path.join(h, "userdata", "Launcher", "launcher.ini"), "w") as fh:
        fh.write(f"rom_RYX={DUMPS['RYX']}\nrom_KM1={DUMPS['KM1']}\n")
    launch(h, ["--shot", shot, "--shot-frame", "2"], env=env)
    _, _, px = load_bmp(shot)
    # the second text line of the first and of the second card
    shots[label] = [[px(x, y) for y in range(y0, y0 + 14) for x in range(153, 560)] for y0 in (163, 318)]
if shutil.which("fc-list") and subprocess.run(["fc-list", ":lang=ja"], capture_output=True, text=True).stdout:
    harness.check(shots["all fonts"][0] == shots["no Japanese"][0], "the first card's banner title changed")
    harness.check(shots["all fonts"][1] != shots["no Japanese"][1], "the second card shows the same line without "
                  "a Japanese font")

# 10. A content scale of 0 or below is 1.
code, _, _ = launch(d, ["--shot", shot, "--shot-frame", "1"], env={"GDK_SCALE": "0"})
w, hh, _ = load_bmp(shot)
harness.check((w, hh) == (860, 720), f"content scale 0: {w} x {hh}")

# 11. SDL that cannot start: exit 1.
code, _, _ = launch(d, ["--shot", shot], env={"SDL_VIDEODRIVER": "no such driver"})
harness.check(code == 1, f"no video driver: exit {code}, not 1")

shutil.rmtree(tmp, ignore_errors=True)
harness.finish()
