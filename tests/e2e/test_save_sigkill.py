"""A headless run with no VBlank limit, killed with SIGKILL a few seconds
after it started, leaves the new save whole on disk: the game's backup
write plus a DS-second of idle take well under a second of real time, and
the save written then is complete even though the run never ends."""
import os
import signal
import subprocess
import time

import save_cart
from harness import check, finish, runner, tmpdir

work = tmpdir()
save = os.path.join(work, "game.sav")
old = save_cart.old_save()
save_cart.write(save, old)
log_path = os.path.join(work, "stderr.txt")


def log():
    return open(log_path, errors="replace").read()


with open(log_path, "w") as log_file:
    start = time.monotonic()
    proc = subprocess.Popen([runner("stagehand-test")] + save_cart.args(os.path.join(work, "out"), save),
                            stdout=subprocess.DEVNULL, stderr=log_file)
    # a few seconds, and longer only while the save has not been written
    # yet (slow sanitizer builds)
    while proc.poll() is None and time.monotonic() - start < 60:
        if time.monotonic() - start >= 3 and "backup memory written to" in log():
            break
        time.sleep(0.05)
    running = proc.poll() is None
    if running:
        proc.send_signal(signal.SIGKILL)
    proc.wait()

check(running, f"the run ended by itself (exit {proc.returncode})\n{log()}")
check(proc.returncode == -signal.SIGKILL, f"exit {proc.returncode}")
check(log().count(f"backup memory written to {save}") == 1, f"one idle-time save\n{log()}")
check("stopped:" not in log(), "the run reached its end")
disk = save_cart.read(save)
check(disk is not None and len(disk) == save_cart.SIZE, f"the save has {len(disk or b'')} bytes")
check(disk == save_cart.after_game(old), "the save on disk is not the game's new save")
check(not os.path.exists(save + ".tmp"), "a temporary file was left")
finish()
