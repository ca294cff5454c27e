"""Each stand-in played headless on its product runner from power-on
through the title, the first-boot tutorial, the menus and the test song to
the results and back to the map: the verdict block lists every scene in
order; with every tap on time all notes grade 300 and the score is the
full one; taps late, early or left out grade as the model of the game's
rules says; with no taps the life drains, the song fails and the failed
scene follows."""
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
