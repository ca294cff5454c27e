"""A run without a window never touches settings.ini: a planted file with
comments, unknown keys and values the port options change is left
byte-identical (and unread) by a headless KM2-standin run with such
options."""
import os
import sys

import harness
from harness import check, finish

try:
    import standin_runs as sr
except ImportError:
    print("no stand-in games in this tree: nothing to check")
    sys.exit(0)

sr.skip_unless_built()

home = harness.tmpdir()
os.environ["XDG_DATA_HOME"] = os.path.join(home, "xdg")
os.environ["HOME"] = home
data = os.path.join(home, "xdg", "ryx-native", "KM2")
os.makedirs(data)
path = os.path.join(data, "settings.ini")
planted = b"# kept as it is\r\nvolume=12\nunknown_key=1\noffset=-2\nskin=Mine\nbroken line\n"
with open(path, "wb") as f:
    f.write(planted)
os.utime(path, (1_000_000_000, 1_000_000_000))

code, err, _ = sr.run("km2", ["--vblanks", "400", "--port", "offset=3", "--port", "buttons", "--port", "skin=Other"])
check(code == 0, f"the run ends with 0: {code}: {err[-500:]}")
with open(path, "rb") as f:
    check(f.read() == planted, "settings.ini is byte-identical")
check(os.stat(path).st_mtime == 1_000_000_000, "and was not rewritten")
check(not any(n.startswith("settings.ini.tmp") for n in os.listdir(data)),
      f"no temporary file beside it: {os.listdir(data)}")
check("ryx: settings from" not in err, "nor read")

finish()
