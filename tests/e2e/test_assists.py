"""Assists and the game's own autoplay on the stand-ins, with only the menu
taps. The third game with autoplay=7 runs its autoplay at level 4 (the
game's word reads 4) and every note grades 300. In the first game, where
every miss costs life while the drain switch is 1, the untapped song fails;
with no-fail the switch reads 0 and it is cleared; approach=130 and
hit-extra=5 turn the game's own 60 and 20 (and the next song's 50) into
78, 25 and 65."""
import harness
import standin_runs as sr
from harness import check, finish

sr.skip_unless_built()


def menu_only(plan):
    keep = [e for e in plan["script"].split(",") if not plan["song_start"] <= int(e.split(":")[0]) < plan["song_end"]]
    return ",".join(keep)


def run(key, plan, ports):
    args = ["--vblanks", str(plan["vblanks"]), "--input", menu_only(plan)]
    for p in ports:
        args += ["--port", p]
    code, err, out = sr.run(key, args)
    v = sr.verdict.read(key, out) if code == 0 else None
    check(code == 0 and v, f"{key} {ports}: the run ended with {code}: {err[-300:]}")
    return err, v


plan = sr.play.plan("km2")
err, v = run("km2", plan, ["autoplay=7"])
check("ryx play: the game's own autoplay (4)" in err, "autoplay=7 is level 4")
if v:
    n = plan["chart"]["notes"]
    check(v["autoplay_seen"] == 4, f"the game's autoplay word reads {v['autoplay_seen']}")
    check(v["grade0"] == n and v["songs_cleared"] == 1, f"every one of {n} notes is 300: "
          f"{[v['grade' + str(k)] for k in range(5)]}")

plan = sr.play.plan("ryx")
_, v = run("ryx", plan, [])
if v:
    check(v["songs_failed"] == 1 and v["life_drain_seen"] == 1, "untapped, the song fails")
    check((v["approach_seen"], v["radius_seen"]) == (60, 20), "the game's own approach and radius")
err, v = run("ryx", plan, ["no-fail", "approach=130", "hit-extra=5"])
if v:
    check(v["life_drain_seen"] == 0, f"no-fail: the drain switch reads {v['life_drain_seen']}")
    check(v["songs_failed"] == 0 and v["songs_cleared"] == 1 and v["grade3"] == v["notes"],
          f"no-fail: every note missed and the song cleared: {v['songs_failed']} {v['songs_cleared']}")
    check(v["min_life"] == 100, f"no-fail: the life stays full ({v['min_life']})")
    check((v["approach_seen"], v["radius_seen"]) == (78, 25),
          f"130 % of 60, 20 + 5: {v['approach_seen']}, {v['radius_seen']}")
plan1 = sr.play.plan("ryx", stage=1)
_, v = run("ryx", plan1, ["approach=130"])
if v:
    check(v["stage"] == 1 and v["approach_seen"] == 65, f"130 % of the second song's 50: {v['approach_seen']}")
finish()
