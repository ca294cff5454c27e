"""Charts are cartridge files read at song load: --replace-file of the
played chart changes the notes the game plays (the per-note table shows
the new chart), and a damaged chart makes the stand-in show its error
scene with the fault's number and keep running: back on the map another
stage plays to its results."""
import os
import struct

import standin_runs as sr
from harness import check, finish, tmpdir

sr.skip_unless_built()
work = tmpdir()

for key in sr.GAMES:
    g = sr.facts.game(key)
    name = sr.facts.chart_name(g, 0, 1)
    # the second stage's song in place of the first's
    other = sr.assets.second_song()
    path = os.path.join(work, f"{key}_other.seq_")
    with open(path, "wb") as f:
        f.write(other)
    plan, code, err, v, _ = sr.play_run(key, dict(chart_file=path), ["--replace-file", f"{name}={path}"])
    check(code == 0 and v, f"{key}: the replaced chart's run ended with {code}")
    if v:
        want = sr.assets.decode_chart(other)["notes"]
        check([x["hit"] for x in v["notes_table"]] == [n.hit for n in want],
              f"{key}: the per-note table holds the new chart's {len(want)} notes")
        check(v["grade0"] == len(want) and v["approach_seen"] == 50, f"{key}: played whole, approach 50")
        check(v["scenes"] == plan["scenes"], f"{key}: scenes {v['scenes']}")

good = sr.assets.test_song()
count = struct.unpack_from("<H", good, 4)[0]


def patched(offset, fmt, value):
    b = bytearray(good)
    struct.pack_into(fmt, b, offset, value)
    return bytes(b)


slider = 16 + 16 * 24  # the test song's slider
DAMAGED = [
    ("empty", b"", 2),
    ("short", good[:12], 2),
    ("magic", b"XQC1" + good[4:], 3),
    ("no notes", patched(4, "<H", 0), 4),
    ("too many notes", patched(4, "<H", 600), 4),
    ("notes cut off", good[:16 + 16 * count - 8], 4),
    ("order", patched(16 + 16 * 5 + 2, "<H", 100), 5),
    ("kind", patched(16, "<B", 7), 6),
    ("place", patched(16 + 4, "<H", 300), 7),
    ("path outside", patched(slider + 12, "<I", len(good) + 64), 8),
    ("path points", patched(slider + 8, "<H", 5000), 8),
    ("spinner", patched(16 + 16 * 34 + 10, "<H", 0), 9),
    ("end", patched(10, "<H", 1500), 10),
]
for key in sr.GAMES:
    g = sr.facts.game(key)
    name = sr.facts.chart_name(g, 0, 1)
    for what, data, code_expected in DAMAGED if key == "ryx" else DAMAGED[2:3]:
        path = os.path.join(work, f"{key}_bad.seq_")
        with open(path, "wb") as f:
            f.write(data)
        # menu taps to the go tap; the error scene; a tap back to the map;
        # then stage 2 played from the map
        plan = sr.play.plan(key, menu_only=True)
        go = plan["song_start"] - 20 - sr.facts.PICKS["fade"]  # the intro would have begun here
        error_at = go
        script = plan["script"].split(",")
        script = [s for s in script if int(s.split(":")[0]) < go]
        script.append(f"{error_at + 20}:A:1")
        after = sr.play.plan(key, stage=2, after=error_at + 20 + sr.facts.PICKS["fade"], from_stage=0)
        items = ",".join(script) + "," + after["script"]
        code, err, out = sr.run(key, ["--vblanks", str(after["vblanks"]), "--input", items,
                                      "--replace-file", f"{name}={path}"])
        v = sr.verdict.read(key, out) if os.path.exists(os.path.join(out, "main.bin")) else None
        check(code == 0 and v is not None and "stopped: VBlank limit" in err,
              f"{key} {what}: the run kept going ({code}): {err[-300:]}")
        if not v:
            continue
        check(v["chart_errors"] == 1 and v["error_code"] == code_expected,
              f"{key} {what}: error {v['error_code']} ({v['chart_errors']}), expected {code_expected}")
        check(v["scenes"][5:8] == ["map", "error", "map"], f"{key} {what}: the error scene: {v['scenes']}")
        check(v["scenes"][-3:] == ["cleared", "results", "map"], f"{key} {what}: stage 2 played after it: {v['scenes']}")
        check(v["stage"] == 2 and v["songs_cleared"] == 1, f"{key} {what}: stage 2 cleared")
finish()
