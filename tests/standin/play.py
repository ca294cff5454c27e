#!/usr/bin/env python3
"""Turns a stand-in chart into an `--input` script for the runner: the menu
taps from power-on (title, first-boot tutorial, main menu, difficulty,
stage map, go), the intro's skip, then the song played (stylus taps at the
hit frame plus a delta, slider drags along the ball, spinner circles; or
gamepad presses for Button mode), and the walk through the end scenes and
the results back to the map.

  play.py --game ryx|km1|km2 [options]           prints the script
  play.py ... --json                             prints the plan: the script,
                                                 the timeline, the expected
                                                 verdict and a VBlank count
  play.py ... --plan-file FILE                   writes the VBlank count (first
                                                 line), the script (second) and
                                                 the VBlanks of the title, the
                                                 song's start, the results and
                                                 the map (third)

Options:
  --stage N            stage index (default 0, the test song)
  --difficulty L       e, n, h or x (default n)
  --chart FILE         the chart file played (default: the cartridge's own);
                       give it with --replace-file as well
  --saved              a valid save is there: no first-boot tutorial
  --delta D            every tap D frames after the hit (negative: early)
  --late D, --early D  the same as --delta D and --delta -D
  --miss N             leave N notes untapped, spread over the song
  --miss-notes I,J,..  leave these notes (0-based) untapped
  --no-taps            tap nothing in the song (it fails)
  --buttons            gamepad presses (PAD_SOUTH) in place of the stylus,
                       for Button mode of the product layer
  --menu-only          only the menu taps up to the song's start
  --no-results         nothing after the song
  --wait-intro         let the intro run out instead of skipping it
  --wait-cleared       let the cleared scene run out instead of skipping it
  --lead-in-skip       tap the skip button early in the song's lead-in
                       (first and third games)
  --start V            VBlank of the first menu tap (default 320)
  --after V            menu taps start at VBlank V (a later song of a run):
                       the game is on the stage map then, its cursor at --from-stage
  --from-stage N       the map's cursor when --after is given (default: --stage)
  --from-difficulty I  the difficulty index on the card when the route
                       reaches the difficulty scene (default 1)
  --tap-dx DX          taps on tap notes DX pixels right of the note

As a module: plan(game, **options) returns the same dictionary as --json.
"""

import argparse
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import assets  # noqa: E402
import facts  # noqa: E402

P = facts.PICKS
LETTERS = "enhx"


class Script:
    def __init__(self):
        self.items = []

    def tap(self, v, x, y, n=3):
        self.items.append((v, f"{v}:tap:{x}:{y}:{n}"))

    def keys(self, v, names, n=1):
        self.items.append((v, f"{v}:{names}:{n}"))

    def text(self):
        return ",".join(t for _, t in sorted(self.items, key=lambda i: i[0]))


def ball(note, f):
    length, passes = note.length, max(note.passes, 1)
    s = max(f - note.hit, 0)
    if s >= length * passes:
        s = length * passes - 1
    pas, i = divmod(s, length)
    idx = length - 1 - i if pas & 1 else i
    px, py = note.path[idx]
    return int(px / 16), int(py * 3 / 64)


def quadrant(dx, dy):
    if dx >= 0 and dy < 0:
        return 0
    if dx >= 0:
        return 1
    if dy >= 0:
        return 2
    return 3


def grade_of(delta):
    if delta < -P["early_limit"]:
        return 4
    d = abs(delta)
    w0, w1, w2 = P["windows"]
    return 0 if d <= w0 else 1 if d <= w1 else 2 if d <= w2 else 3


def simulate(chart, pen_at, autoplay=False):
    """The game's song rules over the stylus of each song frame (pen_at(c) ->
    None or (x, y)). Returns the outcome: grades per note, counts, score,
    combo, life, the frame at which the song fails or clears."""
    notes = chart["notes"]
    approach, radius, end = chart["approach"], chart["radius"], chart["end"]
    n = len(notes)
    state = [0] * n
    grade = [None] * n
    judged_at = [None] * n
    turns = [0] * n
    quarters = [0] * n
    last_q = [-1] * n
    next_tick = [1] * n
    appear = [max(0, (x.hit - x.length if x.kind == 2 else x.hit) - approach) for x in notes]
    cur = first_live = 0
    combo = max_combo = score = ticks = 0
    life = min_life = P["life_start"]
    counts = [0] * 5
    pen = None
    outcome = None

    def add_combo(g):
        nonlocal combo, max_combo
        combo = combo + 1 if g < 3 else 0
        max_combo = max(max_combo, combo)

    def graded(i, g, c):
        nonlocal score, life, min_life, cur
        grade[i] = g
        judged_at[i] = c
        counts[g] += 1
        add_combo(g)
        score += P["grade_values"][g] * combo
        life = life - P["life_miss"] if g == 3 else life + P["life_gain"][g]
        life = max(0, min(P["life_start"], life))
        min_life = min(min_life, life)
        state[i] = 2 if notes[i].kind == 1 and g < 3 else 5
        if i == cur:
            cur += 1

    def judge(i, c):
        x = notes[i]
        if x.kind == 2:
            t = turns[i]
            g = 3 if t == 0 else 0 if t >= x.passes else 1 if t >= x.passes >> 1 else 2
        else:
            g = grade_of(c - x.hit)
        if g > 3:
            counts[4] += 1
            return 4
        graded(i, g, c)
        return g

    for c in range(1, 65536):
        was = pen
        pen = pen_at(c)
        pen_new = pen is not None and was is None
        for i in range(first_live, n):
            if appear[i] > c:
                break
            if state[i] == 0:
                state[i] = 1
        while cur < n:
            x = notes[cur]
            if state[cur] == 0:
                break
            state[cur] = 4
            if x.kind == 2:
                if c < x.hit:
                    break
                if autoplay:
                    turns[cur] = x.passes
            else:
                if autoplay and c >= x.hit:
                    if judge(cur, c) > 3:
                        break
                    continue
                if c < x.hit + P["miss_after"]:
                    break
            if judge(cur, c) > 3:
                break
        if cur < n and notes[cur].kind == 2 and state[cur] == 4 and c >= notes[cur].hit - notes[cur].length:
            x = notes[cur]
            if pen is not None:
                q = quadrant(pen[0] - x.x, pen[1] - x.y)
                if last_q[cur] >= 0 and q in ((last_q[cur] + 1) & 3, (last_q[cur] + 3) & 3):
                    quarters[cur] += 1
                    turns[cur] = quarters[cur] // 4
                last_q[cur] = q
            else:
                last_q[cur] = -1
        if pen_new and cur < n and notes[cur].kind != 2 and state[cur] == 4:
            x = notes[cur]
            if (pen[0] - x.x) ** 2 + (pen[1] - x.y) ** 2 <= radius * radius:
                judge(cur, c)
        for i in range(first_live, cur):
            x = notes[i]
            if state[i] != 2 or c < x.hit + next_tick[i] * x.length:
                continue
            bx, by = ball(x, c)
            followed = autoplay or (pen is not None and (pen[0] - bx) ** 2 + (pen[1] - by) ** 2 <= 4 * radius * radius)
            if followed:
                add_combo(0)
                score += P["tick_score"]
                ticks += 1
            else:
                add_combo(3)
            if next_tick[i] >= x.passes:
                state[i] = 5
            next_tick[i] += 1
        while first_live < n and state[first_live] == 5:
            first_live += 1
        if life == 0:
            outcome = ("failed", c)
            break
        if c >= end and first_live >= n:
            outcome = ("cleared", c)
            break
    return dict(outcome=outcome[0], at=outcome[1], grades=grade, judged_at=judged_at, counts=counts,
                score=score, max_combo=max_combo, min_life=min_life, ticks=ticks)


def pick_misses(n, count):
    if count <= 0:
        return set()
    return {round((k + 0.5) * n / count - 0.5) for k in range(count)}


def plan(game, stage=0, difficulty="n", chart_file=None, saved=False, delta=0, miss=0, miss_notes=None,
         no_taps=False, buttons=False, menu_only=False, no_results=False, wait_intro=False, wait_cleared=False,
         lead_in_skip=False, start=320, after=None, from_stage=None, from_difficulty=None, tap_dx=0):
    g = facts.game(game)
    d = LETTERS.index(difficulty) if difficulty in LETTERS else 2
    if chart_file:
        data = open(chart_file, "rb").read()
    else:
        data = assets.charts(game)[facts.chart_name(g, stage, d)]
    chart = assets.decode_chart(data)
    notes = chart["notes"]
    s = Script()
    scenes = []
    starts = []
    fade = P["fade"]
    own = facts.OWN[game]
    hold = g["tap_frames"]

    def scene(name, at):
        scenes.append(name)
        starts.append(at)

    if after is None:
        scene("power_on", 0)
        v = max(start, P["title_at"] + 1)
        scene("title", P["title_at"])
        s.tap(v, 128, 150, hold)
        v += fade
        if not saved:
            scene("tutorial", v)
            for k in range(P["tutorial_taps"]):
                s.tap(v + 20 * (k + 1), g["repeat_x"], g["repeat_y"], hold)
            v += 20 * P["tutorial_taps"] + fade
        scene("main_menu", v)
        s.tap(v + 20, own["menu_x"], own["menu_y"], hold)
        v += 20 + fade
        scene("difficulty", v)
        on_card = P["default_difficulty"] if from_difficulty is None else from_difficulty
        if g["difficulty_y"][0]:
            s.tap(v + 20, 128, g["difficulty_y"][d], hold)
            v += 20
        else:
            steps = (d - on_card) % 4
            for k in range(steps):
                s.keys(v + 20 + 4 * k, "RIGHT", 1)
            v += 20 + 4 * steps
        s.tap(v + 20, own["diff_ok_x"], own["diff_ok_y"], hold)
        v += 20 + fade
        cursor = 0
    else:
        v = after
        cursor = stage if from_stage is None else from_stage
    scene("map", v)
    steps = (stage - cursor) % len(g["stages"])
    for k in range(steps):
        s.keys(v + 20 + 4 * k, "RIGHT", 1)
    v += 20 + 4 * steps
    route_map = [st for st in g["route"] if st[3] == "map"][0]
    s.tap(v + 20, route_map[1], route_map[2], hold)
    s.tap(v + 40, g["go_x"], g["go_y"], hold)
    v += 40 + fade
    scene("intro", v)
    if wait_intro:
        v += P["intro_frames"]
    else:
        s.tap(v + 20, g["skip_x"], g["skip_y"], hold)
        v += 20 + fade
    song_start = v
    scene("song", v)
    out = dict(script="", song_start=song_start, chart=dict(approach=chart["approach"], end=chart["end"],
                                                            notes=len(notes)))
    if menu_only:
        out.update(script=s.text(), scenes=scenes, scene_starts=starts, vblanks=song_start + 30)
        return out

    # the song: clock c at VBlank song_start + c (shifted by a lead-in skip)
    shift = 0
    if lead_in_skip and g["buttons_need_note"]:
        first_appear = max(0, notes[0].start - chart["approach"])
        k = 10
        if first_appear > P["lead_in_skip"] and k < first_appear - P["lead_in_skip"]:
            s.tap(song_start + k, g["skip_x"], g["skip_y"], 1)
            shift = (first_appear - P["lead_in_skip"]) - k

    def at(c):
        return song_start + c - shift

    skip = set(range(len(notes))) if no_taps else set(miss_notes or []) | pick_misses(len(notes), miss)
    pen = {}
    for i, x in enumerate(notes):
        if i in skip:
            continue
        if x.kind == 0:
            for f in range(2):
                pen[x.hit + delta + f] = (min(255, x.x + tap_dx), x.y)
        elif x.kind == 1:
            for f in range(x.hit + delta, x.hit + x.length * max(x.passes, 1) + 1):
                pen[f] = (x.x, x.y) if f <= x.hit else ball(x, f)
        else:
            begin = x.hit - x.length
            for f in range(begin, x.hit):
                a = 2 * math.pi * 0.1 * (f - begin)
                pen[f] = (max(0, min(255, round(x.x + 40 * math.cos(a)))),
                          max(0, min(191, round(x.y + 40 * math.sin(a)))))
    # frames before the lead-in skip see no stylus of the song
    result = simulate(chart, lambda c: pen.get(c))
    if buttons:
        for i, x in enumerate(notes):
            if i in skip:
                continue
            if x.kind == 0:
                s.keys(at(x.hit + delta), "PAD_SOUTH", 2)
            elif x.kind == 1:
                s.keys(at(x.hit + delta), "PAD_SOUTH", x.length * max(x.passes, 1) - delta + 1)
            else:
                for f in range(x.hit - x.length, x.hit, 4):
                    s.keys(at(f), "PAD_SOUTH", 2)
    else:
        for f in sorted(pen):
            if f - shift >= 1:
                x, y = pen[f]
                s.tap(at(f), x, y, 1)
    end_v = at(result["at"])
    out.update(song_end=end_v, outcome=result["outcome"], expected=result)
    if result["outcome"] == "cleared":
        scene("cleared", end_v)
        if wait_cleared:
            results_v = end_v + P["cleared_frames"]
        else:
            s.tap(end_v + 20, g["skip_x"], g["skip_y"], hold)
            results_v = end_v + 20 + fade
    else:
        scene("failed", end_v)
        results_v = end_v + P["failed_frames"]
    scene("results", results_v)
    out["results"] = results_v
    if no_results:
        out.update(script=s.text(), scenes=scenes, scene_starts=starts, vblanks=results_v + 30)
        return out
    s.tap(results_v + 20, P["results_tap"][0], P["results_tap"][1], hold)
    map_v = results_v + 20 + fade
    scene("map", map_v)
    out.update(script=s.text(), scenes=scenes, scene_starts=starts, map=map_v, vblanks=map_v + 30)
    return out


def main(argv):
    p = argparse.ArgumentParser(description="Makes an input script that plays a stand-in.")
    p.add_argument("--game", required=True, choices=facts.ORDER)
    p.add_argument("--stage", type=int, default=0)
    p.add_argument("--difficulty", default="n", choices=list(LETTERS))
    p.add_argument("--chart")
    p.add_argument("--saved", action="store_true")
    p.add_argument("--delta", type=int, default=0)
    p.add_argument("--late", type=int)
    p.add_argument("--early", type=int)
    p.add_argument("--miss", type=int, default=0)
    p.add_argument("--miss-notes")
    p.add_argument("--no-taps", action="store_true")
    p.add_argument("--buttons", action="store_true")
    p.add_argument("--menu-only", action="store_true")
    p.add_argument("--no-results", action="store_true")
    p.add_argument("--wait-intro", action="store_true")
    p.add_argument("--wait-cleared", action="store_true")
    p.add_argument("--lead-in-skip", action="store_true")
    p.add_argument("--start", type=int, default=320)
    p.add_argument("--after", type=int)
    p.add_argument("--from-stage", type=int)
    p.add_argument("--from-difficulty", type=int)
    p.add_argument("--tap-dx", type=int, default=0)
    p.add_argument("--json", action="store_true")
    p.add_argument("--plan-file")
    a = p.parse_args(argv)
    delta = a.delta
    if a.late is not None:
        delta = a.late
    if a.early is not None:
        delta = -a.early
    misses = [int(x) for x in a.miss_notes.split(",")] if a.miss_notes else None
    out = plan(a.game, a.stage, a.difficulty, a.chart, a.saved, delta, a.miss, misses, a.no_taps, a.buttons,
               a.menu_only, a.no_results, a.wait_intro, a.wait_cleared, a.lead_in_skip, a.start, a.after,
               a.from_stage, a.from_difficulty, a.tap_dx)
    if a.plan_file:
        times = " ".join(str(out.get(k, 0)) for k in ("song_start", "results", "map"))
        facts.write(a.plan_file, f"{out['vblanks']}\n{out['script']}\n{P['title_at']} {times}\n")
    elif a.json:
        print(json.dumps(out, indent=1, default=lambda o: o.__dict__))
    else:
        print(out["script"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
