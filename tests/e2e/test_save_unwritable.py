"""A save that cannot be written leaves the old save byte-identical and no
temporary file, and the run ends with one line saying why and exit 1 (a
run that loses the game's progress does not report success):
with the save's folder read-only (in a way that stops root too: the
immutable attribute, else a read-only tmpfs over the folder, else a run
without root's rights), and with the disk full half-way through the
temporary file (a file-size limit)."""
import os
import resource
import shutil
import signal
import subprocess

import save_cart
from harness import check, finish, runner, tmpdir


def quiet(*cmd):
    return subprocess.run(list(cmd), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def can_create_in(folder):
    probe = os.path.join(folder, ".probe")
    try:
        os.close(os.open(probe, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600))
    except OSError:
        return False
    os.unlink(probe)
    return True


def as_nobody():
    os.setgid(65534)
    os.setuid(65534)


def read_only(folder, save, data):
    """Puts data at save, then makes folder read-only. Returns (how, undo,
    preexec for the runner) or None when no way works here."""
    save_cart.write(save, data)
    if shutil.which("chattr") and quiet("chattr", "+i", folder):
        if not can_create_in(folder):
            return "chattr +i", lambda: quiet("chattr", "-i", folder), None
        quiet("chattr", "-i", folder)
    os.unlink(save)
    if shutil.which("mount") and quiet("mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", folder):
        save_cart.write(save, data)
        if quiet("mount", "-o", "remount,ro", folder) and not can_create_in(folder):
            return "read-only tmpfs", lambda: quiet("umount", folder), None
        quiet("umount", folder)
    save_cart.write(save, data)
    os.chmod(folder, 0o555)
    if os.geteuid() != 0:
        return "mode 555", lambda: os.chmod(folder, 0o755), None
    return "mode 555, run as nobody", lambda: os.chmod(folder, 0o755), as_nobody


def run(args, preexec=None):
    p = subprocess.run([runner("stagehand-test")] + args, capture_output=True, text=True, timeout=120,
                       preexec_fn=preexec)
    return p.returncode, p.stderr


def check_kept(label, code, err, folder, save, old):
    check(code == 1, f"{label}: exit {code}, wanted 1\n{err}")
    check(f"backup memory: cannot write {save} (" in err, f"{label}: no line about the failed save\n{err}")
    check("backup memory written" not in err, f"{label}: a save was reported written\n{err}")
    check(save_cart.read(save) == old, f"{label}: the old save changed")
    check(os.listdir(folder) == ["game.sav"], f"{label}: stray files {os.listdir(folder)}")


# read-only folder: the idle-time save (VBlank 69) and the one at the end
# both fail
work = tmpdir()
folder = os.path.join(work, "saves")
os.mkdir(folder)
save = os.path.join(folder, "game.sav")
old = save_cart.old_save()
out = os.path.join(work, "out")
os.mkdir(out)
os.chmod(work, 0o755)
os.chmod(out, 0o777)
how, undo, preexec = read_only(folder, save, old)
print("read-only folder by", how)
try:
    code, err = run(save_cart.args(out, save, "--vblanks", "120"), preexec)
    check_kept(f"read-only folder ({how})", code, err, folder, save, old)
    check(err.count("backup memory: cannot write") == 2, f"read-only folder: two failed saves\n{err}")
finally:
    undo()  # a tmpfs takes the folder's content with it

# full disk: at most 4096 bytes per file, so the 8 KiB temporary file fails
# half-way (no dumps: they would not fit either)
def small_disk():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


work = tmpdir()
folder = os.path.join(work, "saves")
os.mkdir(folder)
save = os.path.join(folder, "game.sav")
save_cart.write(save, old)
code, err = run(save_cart.args(os.path.join(work, "out"), save, "--vblanks", "40", "--no-dump"), small_disk)
check_kept("full disk", code, err, folder, save, old)
check("File too large" in err or "No space" in err, f"full disk: the reason\n{err}")
finish()
