"""The options bar in a real window: KM2-standin --window --scale 3 under
a private Xvfb server, driven with xdotool and photographed with
ImageMagick's import. A planted settings.ini asks for scale 5; the command
line's 3 is used and is what the first change in the bar writes. A click
on the Game menu then Escape closes the menu and the run goes on; "Open the
save folder" hands a fake xdg-open a file:// URL of the data folder; F1
takes the bar and its margin away; Escape with nothing open ends the run
with exit code 0."""
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse

import harness
from harness import check, finish

try:
    import standin_runs as sr
except ImportError:
    print("no stand-in games in this tree: nothing to check")
    sys.exit(0)

import xtest  # noqa: E402

SCREEN = (1280, 1024)
# ImGui's default style at display scale 1: 13-pixel font, frame padding
# 3, item spacing 4, window padding 8; a menu's rows are 17 pixels apart,
# its separators 5.
BAR_H = 19
BAR_BG = (36, 36, 36)  # the dark style's menu-bar colour
POPUP_BG = (20, 20, 23)  # a menu over the picture


def skip(why):
    print("skipped:", why)
    sys.exit(0)


def wait_for(cond, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(0.1)
    return cond()


def game_menu_row(row, separators):
    """The window y of a row of the Game menu, below that many separators."""
    return BAR_H + 8 + row * 17 + separators * 5 + 6


def main():
    if not sr.built() or not os.path.exists(harness.runner("KM2-standin")):
        skip("the stand-in games are not built")
    for tool in ("xdotool", "import", "Xvfb"):
        if not shutil.which(tool):
            skip(f"no {tool}")
    if not xtest.available():
        skip("no libXtst (Debian's libxtst6) to move the pointer with")
    server, display = xtest.start_xvfb(*SCREEN)
    if not server:
        skip("no Xvfb")
    home = harness.tmpdir()
    data = os.path.join(home, "xdg", "ryx-native", "KM2")
    os.makedirs(data)
    settings = os.path.join(data, "settings.ini")
    with open(settings, "w") as f:
        f.write("# planted\nscale=5\nvolume=40\n")
    opened = os.path.join(home, "opened.txt")
    fakes = os.path.join(os.environ.get("STAGEHAND_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                         "tests", "fakes", "xdg-open")
    env = dict(os.environ, DISPLAY=display, LP_NUM_THREADS="2", SDL_AUDIODRIVER="dummy", HOME=home,
               XDG_DATA_HOME=os.path.join(home, "xdg"), PATH=fakes + os.pathsep + os.environ["PATH"],
               FAKE_XDG_LOG=opened)
    proc = subprocess.Popen([harness.runner("KM2-standin"), sr.image("km2"), "--window", "--scale", "3"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, cwd=home)
    err = []
    reader = threading.Thread(target=lambda: err.extend(proc.stderr), daemon=True)
    reader.start()

    def xdo(*args):
        return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True).stdout.strip()

    def origin(win):
        geo = xdo("getwindowgeometry", "--shell", win)
        return tuple(int(re.search(name + r"=(-?\d+)", geo).group(1)) for name in ("X", "Y"))

    def region(win, x, y, w=1, h=1):
        """The colours (8 bits a channel) of a window's pixels, as the screen shows them."""
        ox, oy = origin(win)
        out = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{ox + x}+{oy + y}", "-depth", "8",
                              "txt:-"], env=env, capture_output=True, text=True).stdout
        return [tuple(int(v) for v in m) for m in re.findall(r"\d+,\d+: \((\d+),(\d+),(\d+)", out)]

    def pixel(win, x, y):
        px = region(win, x, y)
        return px[0] if px else None

    def highlighted(win, x, y):
        """A hovered item's highlight (the dark style's blue) around the pointer."""
        return any(b > 150 and b > r + 60 for r, g, b in region(win, x - 12, y - 6, 24, 12))

    def move(win, x, y):
        """The pointer to a window position through XTest, as a mouse moves it
        (SDL reads the pointer from the input events that a warp lacks)."""
        ox, oy = origin(win)
        pointer.move(ox + x, oy + y)

    def click(win, x, y, then):
        """Moves there, waits until the bar shows the item hovered, clicks, and
        waits for then(): frames may be slow on a loaded machine."""
        move(win, x, y)
        seen = wait_for(lambda: highlighted(win, x, y), 60)
        xdo("click", "1")
        return seen and wait_for(then, 60)

    def near(a, b):
        return a is not None and all(abs(p - q) <= 6 for p, q in zip(a, b))

    def menu_open(win):
        return near(pixel(win, 150, game_menu_row(0, 0) - 6), POPUP_BG)

    pointer = None
    try:
        pointer = xtest.X(display)
        win = ""
        deadline = time.time() + 30
        while not win and time.time() < deadline and proc.poll() is None:
            win = xdo("search", "--name", "Kazoo March 2").split("\n")[0]
            time.sleep(0.2)
        check(bool(win), "the window appears")
        if not win:
            return
        check(wait_for(lambda: "the screens at 3x" in "".join(err), 60),
              "the command line's scale 3 is used, not settings.ini's 5")
        check("the screens at 5x" not in "".join(err), "scale 5 is never applied")

        def width():  # the window is sized again when the bar's margin comes and goes
            return int(re.search(r"WIDTH=(\d+)", xdo("getwindowgeometry", "--shell", win)).group(1))

        def top_right(y=5):
            return pixel(win, width() - 10, y)

        xdo("windowfocus", "--sync", win)
        # the bar is drawn once the picture is: its colour across the top
        check(wait_for(lambda: near(top_right(), BAR_BG), 60),
              f"the bar lies across the top: {top_right()}")
        below = top_right(BAR_H + 4)
        check(below is not None and not near(below, BAR_BG), f"the picture starts below the bar: {below}")

        # a click on the Game menu, then Escape: the menu closes, the run goes on
        check(click(win, 20, BAR_H // 2, lambda: menu_open(win)), "a click opens the Game menu")
        xdo("windowfocus", "--sync", win)
        xdo("key", "Escape")
        check(wait_for(lambda: not menu_open(win), 60), "Escape closes the menu")
        time.sleep(1)
        check(proc.poll() is None, "and the run goes on")

        # Game > Unlock All (next launch): one change, saved with the scale in force
        check(click(win, 20, BAR_H // 2, lambda: menu_open(win)), "the Game menu opens again")
        check(click(win, 40, game_menu_row(2, 1), lambda: "unlock_all=1" in open(settings).read()),
              "Unlock All is chosen and saved")
        text = open(settings).read()
        check(text.startswith("# KM2 (ryx-native): the options bar writes this file\nscale=3\n"),
              f"settings.ini holds the scale in force, 3: {text[:80]!r}")
        check("\nvolume=40\n" in text, "the planted volume was read and is kept")

        # Game > Open the save folder: the opener gets the data folder's URL
        check(wait_for(lambda: not menu_open(win), 60), "the menu closes after a choice")
        check(click(win, 20, BAR_H // 2, lambda: menu_open(win)), "the Game menu opens a third time")
        check(click(win, 40, game_menu_row(6, 3), lambda: os.path.exists(opened) and open(opened).read().strip()),
              "the fake xdg-open was started")
        want = "file://" + urllib.parse.quote(os.path.realpath(data), safe="/-._~")
        got = open(opened).read().strip() if os.path.exists(opened) else ""
        check(got in (want, "file://" + urllib.parse.quote(data, safe="/-._~")),
              f"it was handed the data folder's file:// URL: {got!r} (want {want!r})")

        # F1: the bar and its margin go; the picture reaches the top
        move(win, width() // 2, 600)
        time.sleep(0.5)
        xdo("windowfocus", "--sync", win)
        xdo("key", "F1")
        check(wait_for(lambda: not near(top_right(), BAR_BG), 60),
              f"after F1 the top row is the picture's: {top_right()}")
        xdo("key", "F1")
        check(wait_for(lambda: near(top_right(), BAR_BG), 60), "F1 again brings the bar back")

        xdo("windowfocus", "--sync", win)
        xdo("key", "Escape")
        try:
            code = proc.wait(60)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"Escape with nothing open ends the run with exit code 0: {code}")
    finally:
        if pointer:
            pointer.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        reader.join(5)
        server.kill()
        server.wait()
        if harness.failures:
            print("".join(err)[-3000:], file=sys.stderr)


main()
finish()
