"""WAV recordings of the tone cartridge (its ARM7 plays each kind of sound
channel in turn, see tests/cart/tone/arm7.S): a headless --vblanks run
gives a WAV that Python's wave module reads with the sound unit's rate,
two channels and exactly the samples that DS time holds; silence where the
program plays nothing; each sample format's data (decoded here on its own,
with the standard IMA-ADPCM tables), the noise sequence and the pitches
where it plays. A run killed mid-way leaves a WAV that parses up to its
last whole frame, with the same samples as the whole run."""
import json
import os
import signal
import struct
import subprocess
import time
import wave

from harness import CART, check, finish, run, runner, tmpdir

RATE = 32728  # the sound unit's 67,027,964 / 2048, as recorded
FRAME = 1120380  # DS time units per frame
SAMPLE = 2048  # DS time units per output sample
FIRST_VBLANK = 192 * 4260  # VBlank 1 is counted at line 192 of the first frame

IMA_STEP = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796,
    876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,
    5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
    27086, 29794, 32767]
IMA_INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def vblank_time(k):
    return FIRST_VBLANK + (k - 1) * FRAME


def samples_until(k):
    """Samples made by VBlank k: one at every multiple of 2048 up to its time."""
    return vblank_time(k) // SAMPLE + 1


def at(k):
    """Index of the first sample after VBlank k."""
    return vblank_time(k) // SAMPLE + 1


def read_wav(path):
    w = wave.open(path, "rb")
    n = w.getnframes()
    data = w.readframes(n)
    info = (w.getframerate(), w.getnchannels(), w.getsampwidth(), n)
    w.close()
    s = struct.unpack(f"<{len(data) // 2}h", data)
    return info, list(s[0::2]), list(s[1::2])


def level(sample, shift, volume, pan):
    """A lone channel's left and right output: its sample shifted by the
    divider, times the volume, panned, at master volume 127 and bias 0x200."""
    v = 128 if volume == 127 else volume
    p = 128 if pan == 127 else pan
    k = (sample << shift) * v
    return ((k * (128 - p)) >> 10) * 128 >> 15, ((k * p) >> 10) * 128 >> 15


def ima_decode(block):
    """The standard IMA-ADPCM decoder: header (s16 value, step index), then
    nibbles low first; returns the value after each nibble."""
    value = struct.unpack_from("<h", block)[0]
    index = min(block[2] & 0x7F, 88)
    out = []
    for byte in block[4:]:
        for n in (byte & 15, byte >> 4):
            step = IMA_STEP[index]
            diff = step >> 3
            if n & 1:
                diff += step >> 2
            if n & 2:
                diff += step >> 1
            if n & 4:
                diff += step
            value = max(value - diff, -0x7FFF) if n & 8 else min(value + diff, 0x7FFF)
            index = min(max(index + IMA_INDEX[n & 7], 0), 88)
            out.append(value)
    return out


def noise(steps):
    """The noise channel's first sample values: a 15-bit register from 0x7FFF."""
    reg, out = 0x7FFF, []
    for _ in range(steps):
        if reg & 1:
            reg = (reg >> 1) ^ 0x6000
            out.append(-0x7FFF)
        else:
            reg >>= 1
            out.append(0x7FFF)
    return out


def runs(values):
    """values with repeats collapsed: a channel's sample is held for one or
    two output samples, so this is its sequence of samples."""
    out = []
    for v in values:
        if not out or out[-1] != v:
            out.append(v)
    return out


def plays_loop(got, loop):
    """Whether the collapsed output got is a stretch of loop played over and over."""
    want = runs(loop * (len(got) // len(loop) + 3))
    return any(want[o:o + len(got)] == got for o in range(len(runs(loop)) + 1))


def pitch(x):
    """Frequency of a periodic signal from its rising crossings (with hysteresis)."""
    amp = max(abs(v) for v in x)
    th = amp / 4
    high = x[0] > 0
    ups = []
    for i, v in enumerate(x):
        if not high and v > th:
            high = True
            ups.append(i)
        elif high and v < -th:
            high = False
    return (len(ups) - 1) * RATE / (ups[-1] - ups[0]) if len(ups) > 2 else 0.0


def near(f, want, tol=0.002):
    return abs(f - want) <= want * tol


manifest = json.load(open(os.path.join(CART, "tone.json")))
image = open(os.path.join(CART, "tone.nds"), "rb").read()
arm7_rom, _, arm7_base = struct.unpack_from("<III", image, 0x30)


def arm7_bytes(name, size):
    addr = int(manifest["symbols"]["arm7"][name]["addr"], 16)
    return image[arm7_rom + addr - arm7_base:arm7_rom + addr - arm7_base + size]


pcm8 = [b - 256 if b > 127 else b for b in arm7_bytes("pcm8", 32)]
pcm16 = list(struct.unpack("<16h", arm7_bytes("pcm16", 32)))
adpcm = ima_decode(arm7_bytes("adpcm", 132))
check(len(adpcm) == 256 and max(adpcm) > 15000 and min(adpcm) < -15000, "the ADPCM data decodes to a sine")

# ---- a whole headless run ----
VBLANKS = 120
out = tmpdir()
path = os.path.join(out, "out.wav")
code, _, err = run([os.path.join(CART, "tone.nds"), "--out", out, "--vblanks", str(VBLANKS), "--wav", path],
                   name="stagehand-test")
check(code == 0, f"headless run: exit {code}\n{err}")
(rate, channels, width, frames), left, right = read_wav(path)
check(rate == RATE, f"rate {rate}")
check(channels == 2 and width == 2, f"{channels} channels of {width} bytes")
check(frames == samples_until(VBLANKS), f"{frames} samples, DS time holds {samples_until(VBLANKS)}")
check(os.path.getsize(path) == 44 + 4 * frames, f"file of {os.path.getsize(path)} bytes")


def recorded(vblanks):
    d = tmpdir()
    wav = os.path.join(d, "n.wav")
    run([os.path.join(CART, "tone.nds"), "--out", d, "--vblanks", str(vblanks), "--no-dump", "--wav", wav],
        name="stagehand-test")
    return read_wav(wav)[0][3]


# 547 or 548 samples a frame as DS time has them, never a fixed count: the
# first frame up to its VBlank, then a frame of 547 and one of 548.
long_frame = next(k for k in range(2, 100) if samples_until(k + 1) - samples_until(k) == 548)
counts = {k: recorded(k) for k in (1, 2, long_frame, long_frame + 1)}
check(counts[1] == samples_until(1) == 400, f"the first frame holds {counts[1]} samples")
check(counts[2] - counts[1] == 547, f"frame 2 holds {counts[2] - counts[1]} samples")
check(counts[long_frame + 1] - counts[long_frame] == 548,
      f"frame {long_frame + 1} holds {counts[long_frame + 1] - counts[long_frame]} samples")

# The program's segments, 60 samples clear of each change.
M = 60


def seg(a, b=None):
    lo = at(a) + M if a else 0
    hi = at(b) - M if b else frames
    return left[lo:hi], right[lo:hi]


for a, b in ((0, 10), (70, 80)):
    l, r = seg(a, b)
    check(not any(l) and not any(r), f"VBlanks {a}-{b}: silence, nothing plays")

# Each sample format alone (volume 127, centre): exactly its data, in order,
# at its pitch. PCM timers 0xFC01: 16,756,991 / 1023 samples a second.
pcm_rate = 16756991 / 1023
cases = [
    ("PCM8", 10, [level(v << 8, 4, 127, 64)[0] for v in pcm8], pcm_rate / 32),
    ("PCM16", 20, [level(v, 4, 127, 64)[0] for v in pcm16], pcm_rate / 16),
    ("IMA-ADPCM", 30, [level(v, 4, 127, 64)[0] for v in adpcm], pcm_rate / 64),
]
for name, a, loop, f in cases:
    l, r = seg(a, a + 10)
    check(l == r, f"{name}: centre pan, both sides equal")
    check(plays_loop(runs(l), loop), f"{name}: the output is not the channel's data played in a loop")
    check(near(pitch(l), f), f"{name}: {pitch(l):.2f} Hz, expected {f:.2f}")

# The rectangular wave, duty 3, hard left: +-0x7FFF on the left only, 440 Hz.
psg = 16756991 / (0x10000 - 0xED67) / 8
l, r = seg(40, 50)
check(not any(r), "PSG panned hard left: the right side is silent")
check(set(l) == {32767, -32767}, f"PSG levels {sorted(set(l))[:4]}")
check(near(pitch(l), psg), f"PSG: {pitch(l):.2f} Hz, expected {psg:.2f}")
high = sum(1 for v in l if v > 0) / len(l)
check(abs(high - 0.5) < 0.01, f"duty 3 is high half the time, not {high:.3f}")

# Noise (timer 0xF000: a step every 8 samples, divider 4): the first steps
# after its start are the register's sequence from 0x7FFF.
l, r = seg(50, 60)
# past the rectangular wave's last samples and the noise's start delay
first = at(50) - 4
while left[first]:
    first += 1
while not left[first]:
    first += 1
want = [level(v, 2, 127, 64)[0] for v in noise(60)]
got = [left[first + 8 * k + j] for k in range(60) for j in range(8)]
check(got == [v for v in want for _ in range(8)], "noise: the first 60 steps are not the sequence from 0x7FFF")
check(l == r, "noise: centre pan")

# The mix of four channels at different pans, and the steady tone from 80.
l, r = seg(60, 70)
check(any(l) and any(r) and l != r, "VBlanks 60-70: the mix plays, unequal on the two sides")
l, r = seg(80)
check(set(l) == {16383, -16384} and l == r, f"steady tone levels {sorted(set(l))[:4]}")
check(near(pitch(l), psg), f"steady tone: {pitch(l):.2f} Hz")

# ---- a run killed mid-way ----
killed_dir = tmpdir()
killed = os.path.join(killed_dir, "killed.wav")
log = open(os.path.join(killed_dir, "stderr.txt"), "w")
p = subprocess.Popen([runner("stagehand-test"), os.path.join(CART, "tone.nds"), "--out", killed_dir, "--wav",
                      killed], stdout=subprocess.DEVNULL, stderr=log)
give_up = time.monotonic() + 60
while time.monotonic() < give_up and p.poll() is None:
    if os.path.exists(killed) and os.path.getsize(killed) > 400 * 2192:
        break
    time.sleep(0.001)
p.send_signal(signal.SIGKILL)
p.wait()
log.close()
check(p.returncode == -signal.SIGKILL, f"killed run ended with {p.returncode}")
size = os.path.getsize(killed)
(rate, channels, width, n), kl, kr = read_wav(killed)
check(rate == RATE and channels == 2 and width == 2, f"killed: {rate} Hz, {channels} x {width} bytes")
k = ((n - 1) * SAMPLE - FIRST_VBLANK) // FRAME + 1
check(n in (samples_until(k), samples_until(k + 1)), f"killed: {n} samples is not the end of a frame")
check(44 + 4 * n <= size < 44 + 4 * n + 4 * 548 + 4, f"killed: {size} bytes for {n} samples")
check(n >= samples_until(300), f"killed after only {n} samples")
m = min(n, frames)
check(kl[:m] == left[:m] and kr[:m] == right[:m], "killed: the samples differ from the whole run's")
finish()
