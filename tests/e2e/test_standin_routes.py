"""The customs autopilot's walks on the stand-ins, as the game descriptions
give them: the boot route's taps find their scenes at their frames, the
first game's route picks the difficulty card, the go tap plays the stage
and difficulty in the play state (the route's own selection, or what the
session wrote there); the walk from the results reaches the map, and the
route from the map into a song finds the map at its first and go frames
(the third game's map takes both of its map taps)."""
import os

import standin_runs as sr
from harness import check, finish, tmpdir

sr.skip_unless_built()
work = tmpdir()
P = sr.facts.PICKS


def route_items(g, difficulty=2):
    items = []
    for frame, x, y, _ in g["route"]:
        items.append(f"{frame}:tap:{x}:{y or g['difficulty_y'][difficulty]}:{g['tap_frames']}")
    return items


def session(g, state, at, to, stage, difficulty):
    pokes = [(state, difficulty, at, to - at + 1), (state + g["stage_offset"], stage, at, to - at + 1)]
    if g["stage_values"]:
        pokes.append((state + g["stage_value_offset"], sr.facts.OWN[g["key"]]["stage_value_base"] + stage, at,
                      to - at + 1))
    return pokes


for key in sr.GAMES:
    g = sr.facts.game(key)
    state = sr.facts.heap(g)["play"]
    save = os.path.join(work, key + ".sav")
    with open(save, "wb") as f:
        f.write(sr.fresh_save(key))
    map_step = [s for s in g["route"] if s[3] == "map"][0]
    go_step = g["route"][-1]

    # the route's own choice: two RIGHTs on the map before its map tap
    items = route_items(g) + [f"{map_step[0] - 100}:RIGHT:1", f"{map_step[0] - 90}:RIGHT:1"]
    intro_at = go_step[0] + P["fade"]
    code, err, out = sr.run(key, ["--save", save, "--vblanks", str(intro_at + P["intro_frames"] + 5), "--input",
                                  ",".join(items)], hooked=True)
    v = sr.verdict.read(key, out)
    for frame, x, y, scene in g["route"]:
        check(sr.scene_at(v, frame) == scene, f"{key}: route step at {frame} found {sr.scene_at(v, frame)}, not {scene}")
    check(g["route_end"] < intro_at and sr.scene_at(v, intro_at) == "intro", f"{key}: the intro after the go tap")
    check(v["scenes"][-1] == "song" and v["stage"] == 2, f"{key}: the map tap chose stage 2: {v['stage']}")
    card = 2 if g["difficulty_y"][0] else P["default_difficulty"]
    check(v["difficulty"] == card, f"{key}: difficulty {v['difficulty']}, expected {card}")

    # the session written during the route wins
    pokes = session(g, state, g["session_from"], g["session_to"], 3, 3)
    code, err, out = sr.run(key, ["--save", save, "--vblanks", str(intro_at + P["intro_frames"] + 5), "--input",
                                  ",".join(route_items(g))], hooked=True, pokes=pokes)
    v = sr.verdict.read(key, out)
    check(v["stage"] == 3 and v["difficulty"] == 3, f"{key}: the session's stage and difficulty played")
    if g["stage_values"]:
        check(v["stage_value"] == sr.facts.OWN[key]["stage_value_base"] + 3, f"{key}: the session's stage value")

    # the song fails untouched; the walk from the results; the route from
    # the map, with the cursor moved on before its first tap
    chart = sr.assets.decode_chart(sr.assets.charts(key)[sr.facts.chart_name(g, 3, 3)])
    fail = sr.play.simulate(chart, lambda c: None)
    song_at = intro_at + P["intro_frames"]
    results_at = song_at + fail["at"] + P["failed_frames"]
    # the walk begins when the results are seen: at the VBlank after the
    # frame that began them
    walk = [f"{results_at + 1 + f}:tap:236:183:1" for f in range(9)] + [f"{results_at + 31}:A:9"]
    map_at = results_at + 1 + P["fade"]
    m0 = map_at + 40
    items = route_items(g) + walk + [f"{m0 - 20}:RIGHT:1", f"{m0 - 15}:RIGHT:1"]
    items += [f"{m0 + d}:tap:{g['map_tap_x']}:{g['map_tap_y']}:1" for d in range(9)]
    items += [f"{m0 + g['map_go_at'] + d}:tap:{g['go_x']}:{g['go_y']}:1" for d in range(9)]
    end = m0 + g["map_go_at"] + P["fade"] + P["intro_frames"] + 5
    code, err, out = sr.run(key, ["--save", save, "--vblanks", str(end), "--input", ",".join(items)], hooked=True,
                            pokes=pokes)
    v = sr.verdict.read(key, out)
    check(sr.scene_at(v, results_at) == "results" and sr.scene_at(v, map_at) == "map",
          f"{key}: results at {results_at}, the map at {map_at}: {list(zip(v['scenes'], v['scene_frames']))}")
    check(sr.scene_at(v, m0) == "map" and sr.scene_at(v, m0 + g["map_go_at"]) == "map", f"{key}: the map route's map")
    check(v["scenes"][-2:] == ["intro", "song"] and v["stage"] == 5,
          f"{key}: its map tap chose stage 5 (the cursor on from 3): {v['stage']} {v['scenes'][-3:]}")
finish()
