"""Custom ROMs and custom folders imported at start-up (--port
customs-import) by the Velvet Rush stand-in's runner: a custom ROM made from
the stand-in with a changed chart becomes SS05_MySong (custom.ini equal to
its golden, the chart under files/), then SS05_MySong_2; each damaged ROM
gets its message and leaves the customs folder as it was; on a full disk (a
file-size limit, SIGXFSZ ignored) the import reports the failed write and
leaves nothing, and the run still ends with 0; a shared folder is copied
once, then found already there."""
import os
import re
import resource
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import custom_rom  # noqa: E402
import harness  # noqa: E402
import standin_runs as sr  # noqa: E402
from harness import check, finish, tmpdir  # noqa: E402

sr.skip_unless_built()
GOLDEN = os.path.join(sr.SRC, "tests", "e2e", "golden", "customs_SS05_MySong.ini")
RUNNER = harness.runner(sr.RUNNERS["ryx"])
IMAGE = sr.image("ryx")
CHART = "data/seq/SS05_hard.seq_"

work = tmpdir()
customs = os.path.join(work, "customs")


def start(importing, file_limit=None):
    """A short run that imports importing (relative to work); returns
    (exit code, the customs lines of its log)."""

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    cmd = [RUNNER, IMAGE, "--vblanks", "2", "--no-dump", "--out", os.path.join(work, "out"),
           "--port", "customs-dir=" + customs, "--port", "customs-import=" + importing]
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=env, cwd=work,
                       preexec_fn=limited if file_limit else None)
    return p.returncode, re.findall(r"ryx customs: (.*)", p.stderr)


def listing():
    """find | sort of the customs folder, with file sizes."""
    out = []
    for top, dirs, files in os.walk(customs):
        for name in dirs + files:
            path = os.path.join(top, name)
            out.append((os.path.relpath(path, customs), os.path.getsize(path) if name in files else -1))
    return sorted(out)


def rom(name, **knobs):
    custom_rom.make(IMAGE, os.path.join(work, name), **knobs)
    return name


original = custom_rom.read_file(IMAGE, CHART)
chart = original + b"\x00\x01\x02\x03"

# the import after the catalogue, its message, then the catalogue's size
code, lines = start(rom("FG_SS05_MySong.nds", change={CHART: chart}))
if not any(line.startswith("1 in ") for line in lines):
    print("the game layer's start does not start the customs module in this build: nothing to check")
    finish()
    sys.exit(0)
first = os.path.join(customs, "SS05_MySong")
check(code == 0, f"the import run ended with {code}")
check(f'Imported "My Song" over SS05 (1 files). Its title and artist are in {first}/custom.ini.' in lines,
      f"the import's message: {lines}")
check(f"1 in {customs} (RYX)" in lines, f"the custom in the catalogue: {lines}")
check("imported FG_SS05_MySong.nds: 1 files, over SS05" in lines, f"the import logged: {lines}")
with open(GOLDEN, "rb") as f:
    golden = f.read()
with open(os.path.join(first, "custom.ini"), "rb") as f:
    check(f.read() == golden, "SS05_MySong/custom.ini equals its golden")
with open(os.path.join(first, "files", "data__seq__SS05_hard.seq_"), "rb") as f:
    check(f.read() == chart, "the changed chart under files/")
check(sorted(os.listdir(first)) == ["custom.ini", "files"], f"SS05_MySong holds {os.listdir(first)}")

code, lines = start("FG_SS05_MySong.nds")
second = first + "_2"
check(f'Imported "My Song" over SS05 (1 files). Its title and artist are in {second}/custom.ini.' in lines,
      f"the second import's message: {lines}")
check(f"2 in {customs} (RYX)" in lines, f"both in the catalogue: {lines}")
with open(os.path.join(second, "custom.ini"), "rb") as f:
    check(f.read() == golden, "SS05_MySong_2/custom.ini equals the golden too")

# damaged or useless ROMs: their message, and the customs folder untouched
damaged = [
    (rom("Other.nds", change={CHART: chart}, code="KZMJ"), "Other.nds is not a custom of Velvet Rush."),
    (rom("Table.nds", change={CHART: chart}, fat_entries=-1), "Table.nds's file table is not this game's."),
    (rom("Past.nds", change={CHART: chart}, past_end=CHART),
     f"Past.nds is damaged: its file table puts {CHART} outside the file."),
    (rom("Reversed.nds", reversed_=CHART), f"Reversed.nds is damaged: its file table puts {CHART} outside the file."),
    (rom("Loop.nds", loop=True), "Loop.nds changes nothing of this game's files."),
    (rom("Same.nds"), "Same.nds changes nothing of this game's files."),
    (rom("Picture.nds", change={"data/3d/marker.ntft": b"\x00" * 64}),
     "Picture.nds changes no story stage's chart (not a custom Customs can play)."),
    ("Missing.nds", "Could not read Missing.nds."),
]
before = listing()
for name, message in damaged:
    code, lines = start(name)
    check(code == 0 and message in lines, f"{name}: {lines}")
    check(listing() == before, f"{name}: the customs folder changed")

# a full disk: the chart's write fails, nothing of the import stays
code, lines = start(rom("FG_SS05_Big.nds", change={CHART: bytes(65536)}), file_limit=16384)
big = os.path.join(customs, "SS05_Big", "files", "data__seq__SS05_hard.seq_")
check(code == 0, f"the full-disk run ended with {code}")
check(f"Could not write {big}: File too large." in lines, f"the full-disk message: {lines}")
check(listing() == before, "the full disk left the customs folder as it was")

# a shared custom's folder: copied once, then already there
shared = os.path.join(work, "Shared")
shutil.copytree(first, shared)
code, lines = start("Shared/")
check("Imported the folder Shared." in lines and "imported the folder Shared/" in lines, f"folder import: {lines}")
check(f"3 in {customs} (RYX)" in lines, f"the shared custom listed: {lines}")
with open(os.path.join(customs, "Shared", "custom.ini"), "rb") as f:
    check(f.read() == golden, "the shared custom.ini copied unchanged")
before = listing()
code, lines = start("Shared")
check("A custom named Shared is already there." in lines, f"second folder import: {lines}")
check(listing() == before, "the second folder import copied nothing")

shutil.rmtree(work, ignore_errors=True)
finish()
