"""Each stand-in played headless on its product runner from power-on
through the title, the first-boot tutorial, the menus and the test song to
the results and back to the map: the verdict block lists every scene in
order; with every tap on time all notes grade 300 and the score is the
full one; taps late, early or left out grade as the model of the game's
rules says; with no taps the life drains, the song fails and the failed
scene follows. In a song, the words equal to the song tag at or above
heap_start are the live song object and one decoy that fails the
product's test; the song object leads to the notes."""
import struct

import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()

for key in sr.GAMES:
    plan, code, err, v, _ = sr.play_run(key)
    check(code == 0 and v, f"{key}: the run ended with {code}: {err[-300:]}")
    if not v:
        continue
    e = plan["expected"]
    check(v["scenes"] == plan["scenes"], f"{key}: scenes {v['scenes']}, expected {plan['scenes']}")
    n = plan["chart"]["notes"]
    check(v["notes"] == n and v["grade0"] == n and v["grade1"] + v["grade2"] + v["grade3"] == 0,
          f"{key}: all {n} notes 300: {v['grade0']} {v['grade1']} {v['grade2']} {v['grade3']}")
    check(v["score"] == e["score"] and e["score"] > 0, f"{key}: the full score {e['score']}, got {v['score']}")
    check(v["max_combo"] == e["max_combo"], f"{key}: max combo {v['max_combo']}, expected {e['max_combo']}")
    check(all(x["grade"] == 0 and x["seen"] == x["hit"] for x in v["notes_table"]),
          f"{key}: every note judged at its hit frame")
    check(v["songs_cleared"] == 1 and v["songs_failed"] == 0 and v["chart_errors"] == 0, f"{key}: one clear")
    check(v["approach_seen"] == 60 and v["radius_seen"] == 20 and v["life_drain_seen"] == 1,
          f"{key}: the game's own approach, radius and drain switch")

    plan, code, err, v, _ = sr.play_run(key, dict(no_taps=True))
    check(code == 0 and v, f"{key}: the run without taps ended with {code}")
    if v:
        check(v["scenes"][-4:] == ["song", "failed", "results", "map"], f"{key}: no taps: {v['scenes']}")
        check(v["scenes"] == plan["scenes"], f"{key}: no taps, the model's scenes {plan['scenes']}")
        check(v["min_life"] == 0 and v["songs_failed"] == 1 and v["grade3"] == plan["expected"]["counts"][3],
              f"{key}: the life drained by misses: {v['min_life']}, {v['grade3']} misses")



def tagged(v, g):
    ram, tag = v["ram"], g["song_tag"]
    start = g["heap_start"] - 0x02000000
    return [0x02000000 + start + 4 * k for k, w in enumerate(struct.unpack_from(f"<{(len(ram) - start) // 4}I", ram, start))
            if w == tag]


def valid_song(ram, g, at):
    def w(a):
        return struct.unpack_from("<I", ram, a - 0x02000000)[0]
    notes, count = w(at + g["notes_offset"]), w(at + g["notes_offset"] + 8)
    if not 0x02000000 <= notes <= 0x023FFFFF or not 1 <= count <= 2048:
        return False
    first = w(notes)
    return 0x02000000 <= first <= 0x023FFFFF and w(first) in g["chart_tags"]


for key in sr.GAMES:
    g = sr.facts.game(key)
    plan = sr.play.plan(key)
    code, err, out = sr.run(key, ["--vblanks", str(plan["song_start"] + 600), "--input", plan["script"]])
    v = sr.verdict.read(key, out)
    words = tagged(v, g)
    live = [a for a in words if valid_song(v["ram"], g, a)]
    check(len(words) == 2 and len(live) == 1 and words[0] < live[0], f"{key}: in the song the tag at {words}")
    plan, code, err, v, _ = sr.play_run(key)
    words = tagged(v, g)
    check(len(words) == 1 and not valid_song(v["ram"], g, words[0]), f"{key}: after the song only the decoy: {words}")

# taps off time, by the model of the rules
for opts in (dict(delta=3), dict(delta=-5), dict(delta=6, miss=2), dict(miss_notes=[24, 34], delta=-2)):
    plan, code, err, v, _ = sr.play_run("ryx", opts)
    e = plan["expected"]
    if not v:
        check(False, f"{opts}: no dump ({code})")
        continue
    got = [v["grade0"], v["grade1"], v["grade2"], v["grade3"], v["grade4"]]
    check(got == e["counts"], f"{opts}: grades {got}, the model's {e['counts']}")
    check((v["score"], v["max_combo"], v["min_life"]) == (e["score"], e["max_combo"], e["min_life"]),
          f"{opts}: score, combo, life {v['score']} {v['max_combo']} {v['min_life']}, the model's "
          f"{e['score']} {e['max_combo']} {e['min_life']}")
    check(v["scenes"] == plan["scenes"], f"{opts}: scenes {v['scenes']}")
    check([x["grade"] for x in v["notes_table"]] == e["grades"], f"{opts}: the per-note grades")

finish()
