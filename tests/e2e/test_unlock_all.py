"""Unlock All in a windowed run with --save: the save beside it becomes
a_unlocked.sav, made from the template beside the program with its two
copies under one valid CRC; the campaign save is only read; a rerun
writes the same bytes; without a template the run says so and goes on."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import game_runs  # noqa: E402
from harness import check, finish, tmpdir  # noqa: E402

work = tmpdir()
env, server = game_runs.window_env(os.path.join(work, "xdg"))
base = dict(os.environ)
base.update(env)


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=base, cwd=work)
    return p.returncode, p.stderr


try:
    g = game_runs.game("KM1", work)
    prog = os.path.join(work, "prog") + "/"
    runner = game_runs.copy_runner(g, prog)
    os.makedirs(prog + "unlock")
    header = b"STANDINKM1"
    # the template: everything played; the campaign: one record better
    template = game_runs.sealed("KM1", [(i, j, 2, 400000) for i in range(15) for j in range(5)], header)
    with open(prog + "unlock/KM1.dat", "wb") as f:
        f.write(template)
    campaign = game_runs.sealed("KM1", [(0, 1, 1, 777777)], header)
    with open(work + "/a.sav", "wb") as f:
        f.write(campaign)
    unlocked = work + "/a_unlocked.sav"

    cmd = [runner, g.image, "--window", "--save", work + "/a.sav", "--port", "unlock-all", "--vblanks", "5"]
    code, err = run(cmd)
    check(game_runs.ended_as_expected(g, code, err), f"Unlock All run ended with {code}: {err[-400:]}")
    check(os.path.exists(unlocked), "a_unlocked.sav made")
    first = open(unlocked, "rb").read() if os.path.exists(unlocked) else b""
    check(game_runs.copies_sealed("KM1", first), "both copies carry the same valid CRC")
    check(f"ryx: Unlock All: {unlocked} made from {prog}unlock/KM1.dat, 75 records' scores wiped" in err,
          f"made line: {err[-400:]}")
    check(f"ryx: Unlock All: 1 records taken from the campaign's save {work}/a.sav" in err, "taken line")
    check(open(work + "/a.sav", "rb").read() == campaign, "the campaign save unchanged")
    check(not os.path.exists(os.path.join(work, "xdg", "ryx-native", "KM1", "KM1_unlocked.sav")),
          "no data-folder save with --save")

    code, err = run(cmd)
    check(open(unlocked, "rb").read() == first, "a rerun writes identical bytes")
    check("ryx: Unlock All: 0 records taken" in err, "the rerun takes nothing")

    # no template: said, and the run goes on
    os.remove(unlocked)
    os.remove(prog + "unlock/KM1.dat")
    code, err = run(cmd)
    check(game_runs.ended_as_expected(g, code, err), f"run without a template ended with {code}")
    check(f"ryx: Unlock All: no usable {prog}unlock/KM1.dat: the game makes its own save" in err, "no template said")
    check(not os.path.exists(unlocked) or g.boots, "no Unlock All save made from nothing")
finally:
    if server:
        server.kill()
finish()
