"""Windowed runs of the tone cartridge with sound, on SDL's "disk" audio
driver (which writes what the device plays to a file, taking samples in
real time): the rate control holds the stream's queue near its target (no
cut, no dry queue once the steady tone plays, the ratio within its reach
and not pinned), the device really plays the program's 440 Hz tone without
gaps, the windowed --wav recording is the headless one; --mute opens no
device; an unknown audio driver makes the start fail with exit code 2 and
a message naming it. Needs an X display (CI starts Xvfb; by hand:
xvfb-run -a); the rate control is judged only on a run whose window kept
the DS's pace."""
import os
import re
import struct
import sys
import wave

from harness import CART, check, finish, run, tmpdir

TONE = os.path.join(CART, "tone.nds")
VBLANKS = 300  # about 5 s at the DS's pace
# SDL's disk driver sleeps whole milliseconds per buffer (its default 512
# frames, 10.67 ms slept as 10, play 6.7% fast, out of the ratio's 0.5%
# reach); 1200 frames at its 48 kHz are 25 ms exactly.
DISK_FRAMES = "1200"
# A queue target of 8 frames (134 ms) rides out the host's stalls of a
# loaded machine; a stall longer than STALL_MS starves it all the same.
LATENCY = "8"
STALL_MS = 100
PSG = 16756991 / (0x10000 - 0xED67) / 8  # the steady tone from VBlank 80, 439.95 Hz


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(0)


def disk_env(raw):
    return {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw, "SDL_AUDIO_DEVICE_SAMPLE_FRAMES": DISK_FRAMES}


def window_missing(code, err):
    m = re.search(r"^.*display: (the game window is not in this build yet|no display in this build).*$", err, re.M)
    return m.group(0).strip() if code == 2 and m else None


def pitch(x, rate):
    """Frequency from the rising crossings of x (with hysteresis)."""
    amp = max(abs(v) for v in x)
    high = x[0] > 0
    ups = []
    for i, v in enumerate(x):
        if not high and v > amp / 4:
            high = True
            ups.append(i)
        elif high and v < -amp / 4:
            high = False
    return (len(ups) - 1) * rate / (ups[-1] - ups[0]) if len(ups) > 2 else 0.0


if not os.environ.get("DISPLAY"):
    skip("no X display: set DISPLAY (CI starts Xvfb) or run under xvfb-run -a")

# ---- rate control on a device that plays in real time ----
# The smallest window: under Xvfb a software renderer draws every picture,
# and a host that cannot keep the DS's pace, or stalls, starves any queue. A
# loaded machine gets three tries; the rate control is judged only on a run
# whose window kept the pace.
STATS = re.compile(r"audio: (\d+) frames, the queue ran dry (\d+) times and was cut (\d+); "
                   r"playback ratio ([\d.]+) \(([\d.]+)-([\d.]+)\)")
DRY_MAX = 2  # dry queues allowed once the steady tone plays
# The ratio moves 1% per 100% of queue error: a mean ratio off its bounds
# means the smoothed queue stayed within reach of its target.
RATIO_OFF = 0.0045
for attempt in range(3):
    out = tmpdir()
    raw = os.path.join(out, "device.raw")
    wav = os.path.join(out, "window.wav")
    code, _, err = run([TONE, "--out", out, "--window", "--scale", "1", "--vblanks", str(VBLANKS), "--audio-latency",
                        LATENCY, "--wav", wav], name="stagehand-test", env=disk_env(raw), timeout=120)
    missing = window_missing(code, err)
    if missing:
        skip(f"the runner has no game window yet: the windowed runs are not checked ({missing})")
    pace = re.search(r"display: \d+ frames and \d+ pictures in [\d.]+ s after the first \d+ frames: ([\d.]+) frames",
                     err)
    late = re.search(r"display: \d+ frames late \(.*the longest ([\d.]+) ms\)", err)
    fps = float(pace.group(1)) if pace else None
    stall = float(late.group(1)) if late else None
    held = (fps is None or fps >= 58.5) and (stall is None or stall < STALL_MS)
    # The device's own thread can be starved too: a held window whose queue
    # still ran dry is tried again, and the last try is judged.
    stats = STATS.search(err)
    steady = stats is None or (int(stats.group(2)) <= DRY_MAX and abs(float(stats.group(4)) - 1) < RATIO_OFF)
    if code != 0 or (held and steady):
        break
    if held:
        print(f"note: the window kept the pace but the device's queue did not settle ({stats.group(0)})")
    else:
        print(f"note: the window ran at {fps} frames a second (the DS's 59.83), its longest frame {stall} ms")
check(code == 0, f"windowed run: exit {code}\n{err}")
device = re.search(r"audio: (.*), (\d+) Hz\n", err)
check(device is not None, f"no device line\n{err}")
check(stats is not None, f"no closing statistics\n{err}")
if device and stats:
    frames, dry, cuts = (int(stats.group(k)) for k in (1, 2, 3))
    mean = float(stats.group(4))
    check(frames == VBLANKS, f"{frames} frames queued of {VBLANKS}")
    # a slow host drains the queue but never overfills it
    check(cuts == 0, f"the queue was cut {cuts} times\n{err}")
    check(device.group(2) == "48000", f"the disk device plays at {device.group(2)} Hz, not the 48 kHz its buffer suits")
if not held:
    print(f"SKIP: the window did not keep the DS's pace in three runs ({fps} frames a second, a frame of {stall} ms): "
          "no queue could be held at its target, so the rate control is not judged")
elif device and stats:
    check(dry <= DRY_MAX, f"the queue ran dry {dry} times\n{err}")
    check(abs(mean - 1) < RATIO_OFF, f"mean ratio {mean}: the queue stayed far from its target\n{err}")
    print(f"rate control: {stats.group(0)}")

    # What the device played: float stereo at its rate. From 2 s (the tone
    # starts at VBlank 80, 1.34 s) to just before the end it is one steady
    # 440 Hz tone: a run of silence there is a dry queue.
    rate = int(device.group(2))
    data = open(raw, "rb").read() if os.path.exists(raw) else b""
    played = len(data) // 8
    check(played >= rate * 4, f"the device played {played / rate:.2f} s")
    if played > rate * 3:
        left = struct.unpack_from(f"<{played * 2}f", data)[0::2]
        steady = left[2 * rate:played - rate // 4]
        gap, longest = 0, 0
        for v in steady:
            gap = gap + 1 if v == 0.0 else 0
            longest = max(longest, gap)
        check(longest < 8, f"{longest} silent samples in a row: the queue ran dry")
        check(max(steady) > 0.4 and min(steady) < -0.4, f"tone level {max(steady):.3f}")
        f = pitch(steady, rate)
        check(abs(f - PSG) < PSG * 0.01, f"the device played {f:.2f} Hz, expected {PSG:.2f}")

# the windowed recording holds what a headless run records
ref_dir = tmpdir()
ref = os.path.join(ref_dir, "headless.wav")
code, _, err = run([TONE, "--out", ref_dir, "--vblanks", str(VBLANKS), "--wav", ref], name="stagehand-test")
check(code == 0, f"headless run: exit {code}")
if os.path.exists(wav):
    a, b = wave.open(wav), wave.open(ref)
    check(a.getparams() == b.getparams(), f"{a.getparams()} vs {b.getparams()}")
    check(a.readframes(a.getnframes()) == b.readframes(b.getnframes()), "windowed and headless samples differ")
else:
    check(False, "no windowed WAV")

# ---- --mute: a windowed run without playback ----
out = tmpdir()
raw = os.path.join(out, "device.raw")
code, _, err = run([TONE, "--out", out, "--window", "--mute", "--vblanks", "30"], name="stagehand-test",
                   env=disk_env(raw))
check(code == 0, f"--mute: exit {code}\n{err}")
check("queue ran dry" not in err and not os.path.exists(raw), f"--mute opened the audio device\n{err}")

# ---- an unknown driver ----
out = tmpdir()
code, _, err = run([TONE, "--out", out, "--window", "--vblanks", "5"], name="stagehand-test",
                   env={"SDL_AUDIODRIVER": "nonexistent"})
check(code == 2, f"unknown driver: exit {code}, expected 2\n{err}")
check(re.search(r"audio: SDL: .*nonexistent", err) is not None, f"unknown driver: no clear message\n{err}")
finish()
