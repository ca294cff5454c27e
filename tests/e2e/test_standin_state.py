"""What the game layer writes into a stand-in is followed by the game:
written here by standin-hooked's pokes at the VBlanks the game layer would
write them. The game's own autoplay (a non-zero word in the play state)
plays every note at its hit frame; the approach and radius variables are
read each frame; with the drain switch at 0 misses cost no life; the
replay block records the stylus and, with the flag set at the song's
start, plays a buffer back in place of it (first and third games); Start
pauses the song clock; the lead-in is skipped at the skip button (first
and third games)."""
import os
import struct

import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()


def ps(key):
    return sr.facts.heap(sr.facts.game(key))["play"]


for key in sr.GAMES:
    g = sr.facts.game(key)
    base = sr.play.plan(key, no_taps=True)
    # long enough for the song to end cleared
    whole = base["song_start"] + base["chart"]["end"] + 300

    # the game's own autoplay
    pokes = [(ps(key) + g["autoplay_offset"], 1, base["song_start"] + 1, 3000)]
    plan, code, err, v, _ = sr.play_run(key, dict(no_taps=True, no_results=True), vblanks=whole, hooked=True,
                                        pokes=pokes)
    n = v["notes"] if v else 0
    check(v and v["grade0"] == n and v["songs_cleared"] == 1 and v["autoplay_seen"] == 1 and v["taps"] == 0,
          f"{key}: autoplay plays every note: {v and (v['grade0'], n, v['autoplay_seen'])}")
    check(v and v["ticks"] == 2, f"{key}: autoplay follows the slider")

    # no drain: misses cost nothing, the song ends cleared
    pokes = [(g["life_drain_var"], 0, base["song_start"] + 1, 3000)]
    plan, code, err, v, _ = sr.play_run(key, dict(no_taps=True, no_results=True), vblanks=whole, hooked=True,
                                        pokes=pokes)
    check(v and v["min_life"] == 100 and v["grade3"] == v["notes"] and v["songs_cleared"] == 1,
          f"{key}: no drain: {v and (v['min_life'], v['grade3'], v['scenes'][-2:])}")
    check(v and v["life_drain_seen"] == 0, f"{key}: the switch as written")

    # the approach and radius variables: taps 10 pixels off the notes hit
    # with the game's radius and miss with a radius of 5
    plan, code, err, v, _ = sr.play_run(key, dict(tap_dx=10), hooked=True)
    check(v and v["grade0"] == v["notes"], f"{key}: 10 pixels off within the radius of 20")
    pokes = [(g["radius_var"], 5, plan["song_start"] + 1, 3000), (g["approach_var"], 30, plan["song_start"] + 1, 3000)]
    plan, code, err, v, _ = sr.play_run(key, dict(tap_dx=10, no_results=True), hooked=True, pokes=pokes)
    check(v and v["radius_seen"] == 5 and v["approach_seen"] == 30, f"{key}: the variables as written")
    check(v and v["songs_failed"] == 1 and v["grade3"] == 4 and v["taps"] == 0,
          f"{key}: outside a radius of 5 no tap counts: {v and (v['grade3'], v['taps'])}")

    # pause: Start at song frame 100, again 30 frames later
    plan = sr.play.plan(key, menu_only=True)
    s = plan["song_start"]
    script = plan["script"] + f",{s + 100}:START:1,{s + 130}:START:1"
    code, err, out = sr.run(key, ["--vblanks", str(s + 201), "--input", script], hooked=True)
    v = sr.verdict.read(key, out)
    clock = sr.verdict.word(v["ram"], g["song_clock"])
    check(clock == 99 + (200 - 130 + 1), f"{key}: the clock stood still for 30 frames: {clock}")

    if g["buttons_need_note"]:
        plan, code, err, v, _ = sr.play_run(key, dict(lead_in_skip=True), hooked=True)
        check(v and v["lead_in_skips"] == 1 and v["grade0"] == v["notes"],
              f"{key}: the lead-in skipped, then every note on time: {v and (v['lead_in_skips'], v['grade0'])}")

    if not g["replay_buffer_offset"]:
        continue
    # replays: the stylus recorded; a second run plays the buffer back
    plan, code, err, v, _ = sr.play_run(key, dict(no_results=True), hooked=True)
    block = ps(key) + g["replay_buffer_offset"]
    buf, cap, count, pos = struct.unpack_from("<4I", v["ram"], block - 0x02000000)
    check(buf == sr.facts.heap(g)["replay"] and cap == sr.facts.PICKS["replay_capacity"], f"{key}: the replay block")
    events = [struct.unpack_from("<HBBhh", v["ram"], buf - 0x02000000 + 8 * k) for k in range(count)]
    first = plan["expected"]["judged_at"][0]
    check(count == v["replay_recorded"] > 0 and events[0][:2] == (first, 1) and events[1][:2] == (first + 2, 3),
          f"{key}: {count} events, the first tap down at {first} and up two frames later: {events[:2]}")
    raw = v["ram"][buf - 0x02000000:buf - 0x02000000 + 8 * count]
    start = plan["song_start"] + 1
    pokes = [(buf + 4 * k, struct.unpack_from("<I", raw, 4 * k)[0], start, 1) for k in range(2 * count)]
    pokes += [(block + 8, count, start, 1), (block + 12, 0, start, 1), (ps(key) + g["replay_flag_offset"], 1, start, 1)]
    plan2, code, err, v2, _ = sr.play_run(key, dict(no_taps=True, no_results=True), vblanks=whole, hooked=True,
                                          pokes=pokes)
    check(v2 and v2["replay_played"] == count and v2["replay_recorded"] == 0, f"{key}: the buffer played back")
    check(v2 and v2["grade0"] == v2["notes"] and v2["score"] == plan["expected"]["score"],
          f"{key}: the replay plays the song as recorded: {v2 and (v2['grade0'], v2['score'])}")
finish()
