"""Data folders of windowed runs: the save in the game's preference folder,
padded to the chip's size; portable mode beside a copied runner; no memory
dumps in windowed runs."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import game_runs  # noqa: E402
from harness import check, finish, tmpdir  # noqa: E402

work = tmpdir()
xdg = os.path.join(work, "xdg")
env, server = game_runs.window_env(xdg)
base = dict(os.environ)
base.update(env)


def run(cmd, cwd=None):
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=base, cwd=cwd)
    return p.returncode, p.stderr


try:
    # a 512-byte save in the data folder grows to the chip's 8,192 bytes
    km1 = game_runs.game("KM1", work)
    data = os.path.join(xdg, "ryx-native", "KM1") + "/"
    os.makedirs(data)
    with open(data + "KM1.sav", "wb") as f:
        f.write(bytes(range(256)) * 2)
    code, err = run([km1.runner, km1.image, "--window", "--vblanks", "5"])
    check(game_runs.ended_as_expected(km1, code, err), f"KM1 windowed run ended with {code}: {err[-400:]}")
    save = open(data + "KM1.sav", "rb").read()
    check(len(save) == 8192, f"KM1.sav is {len(save)} bytes")
    check(save[:512] == bytes(range(256)) * 2, "the save's own bytes kept")
    check(save[512:] == b"\xff" * 7680, "the save padded with 0xFF")
    check(f"ryx: the save {data}KM1.sav was 512 bytes, padded to the chip's 8192" in err, "padding logged")
    check(f"ryx: the save and settings in {data}\n" in err, "data folder logged")
    check(not os.path.exists(data + "main.bin"), "a windowed run writes no memory dumps")

    # portable mode: the copied runner keeps its data in userdata/KM2/
    km2 = game_runs.game("KM2", work)
    prog = os.path.join(work, "portable") + "/"
    runner = game_runs.copy_runner(km2, prog)
    open(prog + "portable.txt", "w").close()
    folder = prog + "userdata/KM2/"
    code, err = run([runner, km2.image, "--window", "--vblanks", "5"], cwd=work)
    check(game_runs.ended_as_expected(km2, code, err), f"KM2 portable run ended with {code}: {err[-400:]}")
    check(os.path.isdir(folder), "userdata/KM2 made beside the program")
    check(f"ryx: the save and settings in {folder} (portable)\n" in err, f"portable folder logged: {err[-400:]}")
    check(not os.path.exists(os.path.join(xdg, "ryx-native", "KM2")), "no preference folder in portable mode")
    # the save there is the run's: a short one is padded
    with open(folder + "KM2.sav", "wb") as f:
        f.write(b"\x01" * 1000)
    code, err = run([runner, km2.image, "--window", "--vblanks", "5"], cwd=work)
    check(os.path.getsize(folder + "KM2.sav") == 262144, "the portable save padded to the chip's size")
finally:
    if server:
        server.kill()
finish()
