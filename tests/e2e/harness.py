"""Shared helpers for end-to-end checks of real runner runs."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("STAGEHAND_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BIN = os.path.join(BUILD, "bin")
CART = os.path.join(BUILD, "cart")


def runner(name="RYX"):
    return os.path.join(BIN, name)


def run(args, name="RYX", timeout=120, env=None, cwd=None):
    """Runs a runner build; returns (exit code, stdout, stderr)."""
    e = dict(os.environ)
    if env:
        e.update(env)
    p = subprocess.run([runner(name)] + list(args), capture_output=True, text=True, timeout=timeout, env=e, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def wait_for(cond, seconds, step=0.2):
    """Polls cond until it holds or the seconds are over; its last value."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(step)
    return cond()


_made = []


def tmpdir():
    """A fresh folder, removed by finish() when every check passed (kept for
    a look when one failed)."""
    d = tempfile.mkdtemp(prefix="stagehand-e2e-")
    _made.append(d)
    return d


def _remove_made():
    for d in _made:
        for root, dirs, _ in os.walk(d):
            for name in dirs:
                try:
                    os.chmod(os.path.join(root, name), 0o700)
                except OSError:
                    pass
        shutil.rmtree(d, ignore_errors=True)


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def finish():
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)
    _remove_made()
    print("all checks passed")
