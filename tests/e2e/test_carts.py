"""Every test cartridge on the stagehand-test runner, judged by its
manifest: exit code, log lines and the result words in the memory dump."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
judge = os.path.join(here, "..", "cart", "judge.py")
build = os.environ.get("STAGEHAND_BUILD_DIR", os.path.join(here, "..", "..", "build"))
sys.exit(subprocess.call([sys.executable, judge, "--build", build]))
