"""SDL2 and libcurl load on first use: a headless run of the test runner
starts and ends without either (nor what they pull in) mapped, while a
run that takes screenshots loads SDL2 when it opens its hidden window and
still draws its pictures."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import CART, check, finish, run, tmpdir  # noqa: E402
import xtest  # noqa: E402


def loaded(err):
    """Names of the libraries the dynamic loader mapped, from LD_DEBUG=files."""
    names = set()
    for line in err.splitlines():
        if "file=" in line and "[0];" in line:
            names.add(line.split("file=", 1)[1].split()[0])
    return names


def lazy(names):
    return {n for n in names if n.startswith(("libSDL2", "libcurl"))}


full = os.path.join(CART, "full.nds")
code, _, err = run([full, "--vblanks", "30", "--no-dump", "--out", tmpdir()], name="stagehand-test",
                   env={"LD_DEBUG": "files"})
check(code == 0, f"headless run: exit {code}\n{err[-2000:]}")
names = loaded(err)
if any("file=libSDL2" in line and "needed by" in line for line in err.splitlines()):
    print("skipped: this build links SDL2 directly (NDS_LAZY_LINK=OFF)")
    sys.exit(0)
check("libc.so.6" in names, f"the loader's list is read: {sorted(names)}")
check(not lazy(names), f"a headless run maps neither SDL2 nor libcurl: {sorted(lazy(names))}")

xtest.display_for_shots()
out = tmpdir()
code, _, err = run([os.path.join(CART, "demo.nds"), "--shots", "3", "--vblanks", "3", "--no-dump", "--out", out],
                   name="stagehand-test", env={"LD_DEBUG": "files"})
check(code == 0, f"run with screenshots: exit {code}\n{err[-2000:]}")
check("libSDL2-2.0.so.0" in loaded(err), f"SDL2 is loaded when the window opens: {sorted(loaded(err))}")
check("libcurl.so.4" not in loaded(err), "libcurl stays unloaded")
check(os.path.getsize(os.path.join(out, "v3.png")) > 0, "and the picture is written")

finish()
