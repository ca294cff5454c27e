"""Replay files on the stand-ins. The first game's song played with
replay-save leaves a file whose header holds the game's id, the stage, the
difficulty, the event count and the score; played back (replay=) with only
the menu taps, the song's per-note table and score are the recorded run's,
and the played-back song is not recorded again. A difficulty other than the
recorded one gives its line and plays on. A file with the second game's id
(that game records no replays: its song saves nothing) is refused with its
line, a missing file and damaged files each with theirs or none, and the
run plays normally. The third game records too."""
import os
import struct

import harness
import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()

HEADER = 28


def menu_only(plan):
    """The plan's script without the taps inside the song."""
    keep = [e for e in plan["script"].split(",") if not plan["song_start"] <= int(e.split(":")[0]) < plan["song_end"]]
    return ",".join(keep)


def run_script(key, script, vblanks, ports):
    args = ["--vblanks", str(vblanks), "--input", script]
    for p in ports:
        args += ["--port", p]
    code, err, out = sr.run(key, args)
    v = sr.verdict.read(key, out) if os.path.exists(os.path.join(out, "main.bin")) else None
    return code, err, v


def header(path):
    data = open(path, "rb").read()
    magic, game = data[:8], data[8:12]
    stage, diff, n, score = struct.unpack_from("<4I", data, 12)
    return dict(magic=magic, game=game, stage=stage, diff=diff, n=n, score=score, events=data[HEADER:],
                size=len(data))


def hand_made(path, game, n, events=None, magic=b"NDSRPL1\0"):
    events = events if events is not None else n
    with open(path, "wb") as f:
        f.write(magic + game.ljust(4, b"\0") + struct.pack("<4I", 0, 1, n, 0) + bytes(8 * events))


tmp = harness.tmpdir()

# recording
rec = os.path.join(tmp, "r.bin")
plan, code, err, v, _ = sr.play_run("ryx", args=["--port", "replay-save=" + rec])
check(code == 0 and v, f"recording run ended with {code}: {err[-300:]}")
check(os.path.exists(rec), "the song's end writes the replay file")
if v and os.path.exists(rec):
    h = header(rec)
    check(h["magic"] == b"NDSRPL1\0" and h["game"] == b"RYX\0", f"magic and game: {h['magic']} {h['game']}")
    check((h["stage"], h["diff"]) == (v["stage"], v["difficulty"]),
          f"stage and difficulty {h['stage']}, {h['diff']} are the run's {v['stage']}, {v['difficulty']}")
    check(h["n"] == v["replay_recorded"] > 0 and h["size"] == HEADER + 8 * h["n"],
          f"{h['n']} events of {v['replay_recorded']} recorded, {h['size']} bytes")
    check(h["score"] == v["score"] > 0, f"score {h['score']} is the run's {v['score']}")
    check(f"ryx replay: {h['n']} events saved to {rec}" in err, "the save is logged")
    check(not os.path.exists(rec + ".tmp"), "no temporary file is left")

    # playing it back with only the menu taps
    again = os.path.join(tmp, "again.bin")
    code, err2, v2 = run_script("ryx", menu_only(plan), plan["vblanks"], ["replay=" + rec, "replay-save=" + again])
    check(code == 0 and v2, f"playback run ended with {code}: {err2[-300:]}")
    check(f"ryx replay: {rec}, {h['n']} events (stage {h['stage']}, difficulty {h['diff']}, score {h['score']})"
          in err2, "the load is logged")
    check(f"ryx replay: playing back {h['n']} events" in err2, "the events are handed to the game")
    check("recorded on stage" not in err2, "same stage and difficulty: no mismatch line")
    if v2:
        check(v2["replay_played"] == h["n"], f"the game played {v2['replay_played']} of {h['n']} events")
        check(v2["notes_table"] == v["notes_table"], "the per-note table is the recorded run's")
        check(v2["score"] == v["score"] and v2["songs_cleared"] == 1, f"score {v2['score']} of {v['score']}")
    check(not os.path.exists(again), "a played-back song is not recorded")

    # another difficulty: the line, and it plays
    easy = sr.play.plan("ryx", difficulty="e")
    code, err3, v3 = run_script("ryx", menu_only(easy), easy["vblanks"], ["replay=" + rec])
    check(code == 0 and v3, f"easy playback ended with {code}")
    check(f"ryx replay: recorded on stage 0 difficulty {h['diff']}, this is 0, 0" in err3,
          f"the mismatch line: {[ln for ln in err3.splitlines() if 'replay' in ln]}")
    check(f"ryx replay: playing back {h['n']} events" in err3 and v3 and v3["replay_played"] > 0,
          "and it plays back")

# files that are refused; the song is played as usual each time
km1 = os.path.join(tmp, "km1.bin")
hand_made(km1, b"KM1", 4)
zero, huge, cut, magic = (os.path.join(tmp, n) for n in ("zero.bin", "huge.bin", "cut.bin", "magic.bin"))
hand_made(zero, b"RYX", 0)
hand_made(huge, b"RYX", 8193)
hand_made(cut, b"RYX", 50, events=49)
hand_made(magic, b"RYX", 4, magic=b"NDSRPL2\0")
missing = os.path.join(tmp, "missing.bin")
cases = [(km1, f"ryx replay: {km1} is KM1's, not RYX's"), (missing, f"ryx replay: cannot open {missing}"),
         (zero, f"ryx replay: {zero}: 0 events, not 1 to 8192"),
         (huge, f"ryx replay: {huge}: 8193 events, not 1 to 8192"),
         (cut, f"ryx replay: {cut}: 50 events, the file holds 49"), (magic, None)]
for path, line in cases:
    name = os.path.basename(path)
    _, code, err, vb, _ = sr.play_run("ryx", args=["--port", "replay=" + path])
    replay_lines = [ln for ln in err.splitlines() if "ryx replay:" in ln]
    if line:
        check(any(ln.endswith(line) for ln in replay_lines), f"{name}: the line {line!r}: {replay_lines}")
        check(len(replay_lines) == 1, f"{name}: one line: {replay_lines}")
    else:
        check(not replay_lines, f"{name}: a damaged header is refused without a line: {replay_lines}")
    check(code == 0 and vb and vb["songs_cleared"] == 1 and vb["replay_played"] == 0,
          f"{name}: the song is played as usual")
    if vb and v:
        check(vb["notes_table"] == v["notes_table"], f"{name}: the same song as the recording run")

# the second game records nothing; the third records its own
for key, records in (("km1", False), ("km2", True)):
    path = os.path.join(tmp, key + ".out")
    _, code, err, vk, _ = sr.play_run(key, args=["--port", "replay-save=" + path])
    check(code == 0 and vk and vk["songs_cleared"] == 1, f"{key}: the song ended with {code}")
    check(os.path.exists(path) == records, f"{key}: a replay file {'is' if records else 'is not'} written")
    if records and os.path.exists(path) and vk:
        h = header(path)
        check(h["game"] == b"KM2\0" and h["n"] == vk["replay_recorded"] > 0 and h["score"] == vk["score"],
              f"{key}: header {h['game']} {h['n']} {h['score']}")
finish()
