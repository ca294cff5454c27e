"""Each stand-in played headless on its product runner and stopped in the
middle of every scene its play plan goes through (a cleared song, then the
end of a failed one): over the run's main-RAM dump the product's scene
query gives the scene the game's description names at each stop (the
stand-ins' own power-on and tutorial scenes are none of those), and 0 once
a link of the chain leaves main RAM, moved there by the runner's debug poke
during the run or patched into the dump afterwards."""
import os
import struct
import subprocess
import tempfile

import harness
import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()
# the runs keep their data folders here, not in the user's
os.environ["XDG_DATA_HOME"] = harness.tmpdir()

QUERY = harness.runner("standin-scene-query")
BASE = 0x02000000


def query(key, main_bin):
    """(scene id, described name) of the product's query, or None."""
    p = subprocess.run([QUERY, sr.image(key), main_bin], capture_output=True, text=True, timeout=60)
    if p.returncode != 0:
        check(False, f"{key}: standin-scene-query failed: {p.stderr.strip()}")
        return None
    scene, name = p.stdout.split()
    return int(scene, 16), name


def stops(plan, first=0):
    """(scene name, VBlank) halfway through each planned scene from index first."""
    starts = plan["scene_starts"]
    ends = starts[1:] + [plan["vblanks"]]
    return [(n, (a + b) // 2) for n, a, b in zip(plan["scenes"], starts, ends)][first:]


def stopped_run(key, plan, at, args=()):
    """Runs the plan for at VBlanks; (exit code, stderr, verdict, main.bin path)."""
    code, err, out = sr.run(key, ["--vblanks", str(at), "--input", plan["script"]] + list(args))
    path = os.path.join(out, "main.bin")
    v = sr.verdict.read(key, out) if os.path.exists(path) else None
    return code, err, v, path


def link_holders(g, ram):
    """The words of the chain that hold a link (the root, then for a chain of
    depth 3 the manager): the address of each, and the link it holds."""
    holders = []
    at = g["scene_root"]
    for _ in range(g["scene_depth"] - 1):
        link = struct.unpack_from("<I", ram, at - BASE)[0]
        holders.append((at, link))
        at = link
    holders.append((at, struct.unpack_from("<I", ram, at - BASE)[0]))
    return holders


for key in sr.GAMES:
    g = sr.facts.game(key)
    cleared = sr.play.plan(key)
    failed = sr.play.plan(key, no_taps=True)
    check(cleared["scenes"][-4:] == ["song", "cleared", "results", "map"], f"{key}: {cleared['scenes']}")
    check(failed["scenes"][-4:] == ["song", "failed", "results", "map"], f"{key}: {failed['scenes']}")
    walk = [(cleared, s) for s in stops(cleared)]
    walk += [(failed, s) for s in stops(failed, failed["scenes"].index("failed"))]
    map_dump = None
    for plan, (name, at) in walk:
        code, err, v, path = stopped_run(key, plan, at)
        check(code == 0 and v, f"{key} {name} at {at}: the run ended with {code}: {err[-300:]}")
        if not v:
            continue
        # the game's own record of where it is
        check(v["scenes"][-1:] == [name], f"{key} at {at}: the game is in {v['scenes'][-1:]}, not {name}")
        q = query(key, path)
        own = sr.facts.OWN[key].get("scene_" + name)
        want = (own, "other") if own else (g["scene_" + name], name)
        check(q == want, f"{key} {name} at {at}: the query gives {q}, expected {want[1]} {want[0]:08X}")
        if name == "map" and map_dump is None:
            map_dump, map_at = path, at

    if not map_dump:
        continue
    # links moved out of main RAM in the dump: past its end, a word across
    # the end (its bytes inside are not zero), below it, another region
    ram = bytearray(open(map_dump, "rb").read())
    ram[-4:] = b"\x11\x22\x33\x44"
    holders = link_holders(g, ram)
    check(len(holders) == g["scene_depth"] and holders[-1][1] == g["scene_map"],
          f"{key}: the chain {[(hex(a), hex(w)) for a, w in holders]}")
    for at, link in holders[:-1]:
        for outside in (0x02400000, 0x023FFFFE, 0x023FFFFD, 0x01FFFFFC, 0x03000000):
            patched = bytearray(ram)
            struct.pack_into("<I", patched, at - BASE, outside)
            with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
                f.write(patched)
            q = query(key, f.name)
            os.unlink(f.name)
            check(q == (0, "none"), f"{key}: the link at {at:08X} moved to {outside:08X}: {q}")
        # and during the run: the poke turns the link's top byte 02 into 03
        poke = f"poke={at + 3:08X}:3@{map_at - 10}"
        code, err, v, path = stopped_run(key, cleared, map_at, ["--port", poke])
        check(f"ryx: poke {at + 3:08X} = 3\n" in err, f"{key}: {poke} applied: {err[-300:]}")
        check(v and v["scenes"][-1] == "map", f"{key}: the game itself stays on the map")
        q = query(key, path) if v else None
        check(q == (0, "none"), f"{key}: after {poke} the query gives {q}")

finish()
