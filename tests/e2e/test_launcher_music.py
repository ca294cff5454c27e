"""The launcher's --music-wav export: the named stream of a dump's sound
archive decoded to a WAV, judged against this check's own decoder; and the
loader's refusals, each with its message and exit code 2."""
import os
import struct
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import launcher_fixture as f  # noqa: E402

LAUNCHER = os.path.join(harness.BIN, "launcher")
tmp = harness.tmpdir()


def sanitized():
    try:
        return "NDS_SANITIZE:BOOL=ON" in open(os.path.join(harness.BUILD, "CMakeCache.txt")).read()
    except OSError:
        return False


def limit_memory():
    # 1 GiB of address space: a loader that believes a header's sample
    # count and reserves for it fails here (not under the sanitizers, whose
    # shadow memory needs far more)
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


def export(dump_bytes, stream, out=None, name="dump.nds", small_memory=False):
    path = os.path.join(tmp, name)
    if dump_bytes is not None:
        with open(path, "wb") as fh:
            fh.write(dump_bytes)
    out = out or os.path.join(tmp, "out.wav")
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.run([LAUNCHER, "--rom", path, "--music-wav", stream, out], capture_output=True, text=True,
                       timeout=60, env=dict(os.environ, SDL_AUDIODRIVER="dummy"),
                       preexec_fn=limit_memory if small_memory and not sanitized() else None)
    return p.returncode, p.stdout, p.stderr, out


def wav_frames(path):
    w = wave.open(path, "rb")
    raw = w.readframes(w.getnframes())
    values = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return w.getnchannels(), w.getframerate(), w.getsampwidth(), list(values[0::2]), list(values[1::2])


def one_stream_dump(s, name="STRM_MENU_A", code="VLVE"):
    return f.nds(code, {"data/sound_data.sdat": f.sdat([(name, s)])})


# 1. A stereo stream with a short last block (600 = 4 x 128 + 88 samples).
left, right = f.tone(600, 997, 32768), f.tone(600, 1499, 32768)
stereo = f.strm_from_samples([left, right], 32728, block_samples=128, loop=True, loop_start=100)
code, out, err, wav_path = export(one_stream_dump(stereo), "STRM_MENU_A")
harness.check(code == 0, f"stereo export: exit {code}, {err!r}")
harness.check(out == "STRM_MENU_A: 600 frames at 32728 Hz, loop yes at 100\n", f"stereo export says {out!r}")
if code == 0:
    ch, rate, width, wl, wr = wav_frames(wav_path)
    r, loop, loop_start, dl, dr = f.decode_strm(stereo)
    harness.check((ch, rate, width) == (2, 32728, 2), f"WAV format {ch} channels, {rate} Hz, {width} bytes")
    harness.check(len(dl) == 600 and wl == dl and wr == dr, "WAV samples are the stream decoded, both channels")
    harness.check(wl != wr, "the two channels differ (the fixture is no mono in disguise)")

# 2. Mono is written as two equal channels.
mono = f.strm_from_samples([f.tone(300, 1200, 22050)], 22050, block_samples=100)
code, out, err, wav_path = export(one_stream_dump(mono), "STRM_MENU_A")
harness.check(code == 0, f"mono export: exit {code}, {err!r}")
if code == 0:
    ch, rate, _, wl, wr = wav_frames(wav_path)
    _, _, _, dl, _ = f.decode_strm(mono)
    harness.check(ch == 2 and rate == 22050 and wl == dl and wr == dl, "mono: both WAV channels are the stream")
    harness.check(out.endswith("loop no at 0\n"), f"mono export says {out!r}")

# 3. A stream cut short: the blocks before the cut decode, the rest do not.
cut = f.strm_from_samples([left, right], 32768, block_samples=128)
# blocks of 4 + 64 bytes, left and right in turn: the cut falls in the
# right channel's third block, so two whole blocks of frames remain
cut = cut[:0x68 + 4 * 68 + 70]
code, out, err, wav_path = export(one_stream_dump(cut), "STRM_MENU_A")
harness.check(code == 0, f"cut stream: exit {code}, {err!r}")
if code == 0:
    _, _, _, wl, wr = wav_frames(wav_path)
    _, _, _, dl, dr = f.decode_strm(cut)
    harness.check(len(wl) == 256 and wl == dl and wr == dr, f"cut stream: {len(wl)} frames, the two whole blocks")

# 4. A loop start at or past the end loops to the first frame; a header that
# claims far more samples than the file holds is decoded for what it has.
far = f.strm([[f.block_from_nibbles(0, 0, [3] * 40)]], 1, 16000, 40, 40, loop=True, loop_start=40,
             total=0xFFFFFFFF)
code, out, err, _ = export(one_stream_dump(far), "STRM_MENU_A", small_memory=True)
harness.check(code == 0 and out == "STRM_MENU_A: 40 frames at 16000 Hz, loop yes at 0\n",
              f"loop start past the end, huge total: exit {code}, {out!r}, {err!r}")

# 5. Names match exactly: a prefix of a longer name is not that name.
a, b = f.strm_from_samples([[100] * 64], 8000, 64), f.strm_from_samples([[-3000] * 64], 8000, 64)
both = f.nds("VLVE", {"data/sound_data.sdat": f.sdat([("STRM_MENU_AB", a), ("STRM_MENU_A", b)])})
code, out, err, wav_path = export(both, "STRM_MENU_A")
harness.check(code == 0, f"two names: exit {code}, {err!r}")
if code == 0:
    _, _, _, wl, _ = wav_frames(wav_path)
    harness.check(wl == f.decode_strm(b)[3], "the exact name's stream is taken, not the longer one's")

# 6. A name table whose directory leads back to the root: the walk ends,
# and a file beside that entry is still found.
def looped_table(with_archive):
    root = bytes([0x84]) + b"data" + struct.pack("<H", 0xF001) + b"\0"
    data = bytes([0x84]) + b"loop" + struct.pack("<H", 0xF000)
    data += (bytes([15]) + b"sound_data.sdat" if with_archive else b"") + b"\0"
    table = struct.pack("<IHH", 16, 0, 2) + struct.pack("<IHH", 16 + len(root), 0, 0xF000) + root + data
    return table, ["data/sound_data.sdat"] if with_archive else []


sound = {"data/sound_data.sdat": f.sdat([("STRM_MENU_A", mono)])}
code, out, err, _ = export(f.nds("VLVE", sound, fnt=looped_table(True)), "STRM_MENU_A")
harness.check(code == 0, f"a name table with a loop and the archive: exit {code}, {err!r}")

# 7. Refusals: exit 2, the message on standard error, no WAV.
pcm = bytearray(mono)
pcm[0x18] = 1
refusals = [
    ("a missing dump", None, "STRM_MENU_A", "cannot open the dump"),
    ("a file shorter than a header", b"not a dump at all", "STRM_MENU_A", "not a dump"),
    ("no file table", bytes(0x400), "STRM_MENU_A", "no file table"),
    ("no sound archive", f.nds("VLVE", {"data/other.bin": b"x" * 40}), "STRM_MENU_A", "no sound archive"),
    ("a name table with a loop and no archive", f.nds("VLVE", sound, fnt=looped_table(False)), "STRM_MENU_A",
     "no sound archive"),
    ("an archive that is no SDAT", f.nds("VLVE", {"data/sound_data.sdat": b"SDAX" + bytes(100)}), "STRM_MENU_A",
     "not a sound archive"),
    ("an unknown stream", f.nds("VLVE", sound), "STRM_MENU_C", "no such stream"),
    ("a prefix of the only name", one_stream_dump(a, "STRM_MENU_AB"), "STRM_MENU_A", "no such stream"),
    ("a stream that is not ADPCM", one_stream_dump(bytes(pcm)), "STRM_MENU_A",
     "a stream of a kind not decoded (not ADPCM)"),
]
for what, data, stream, message in refusals:
    if data is None and os.path.exists(os.path.join(tmp, "missing.nds")):
        os.remove(os.path.join(tmp, "missing.nds"))
    code, out, err, wav_path = export(data, stream, name="missing.nds" if data is None else "dump.nds")
    harness.check(code == 2 and err.splitlines()[-1:] == [message] and not os.path.exists(wav_path),
                  f"{what}: exit {code}, {err!r}, expected {message!r}")

# 8. The stand-ins (or, without them, a dump of this check's): each one's
# menu stream read out of the dump here and decoded by this check.
dumps = [(os.path.join(harness.BUILD, "standin", g + ".nds"), stream)
         for g, stream in (("ryx", "STRM_MENU_A"), ("km1", "STRM_MENU_B"), ("km2", "STRM_MENU_B"))]
dumps = [(path, stream) for path, stream in dumps if os.path.exists(path)] or [(None, "STRM_MENU_A")]
for dump, stream in dumps:
    rom = open(dump, "rb").read() if dump else f.menu_dump("VLVE", stream)
    menu = f.sdat_stream(f.cart_file(rom, "data/sound_data.sdat"), stream)
    code, out, err, wav_path = export(rom, stream)
    harness.check(code == 0 and menu is not None, f"{dump}: exit {code}, {err!r}")
    if code == 0 and menu is not None:
        ch, rate, _, wl, wr = wav_frames(wav_path)
        r, _, _, dl, dr = f.decode_strm(menu)
        harness.check(ch == 2 and rate == r and len(wl) > 0 and wl == dl and wr == dr,
                      f"{dump}: the WAV is not the stream decoded")
    for name, where in (("STRM_MENU_Z", None), (stream, os.path.join(tmp, "missing", "x.wav"))):
        code, _, err, _ = export(rom, name, out=where)
        harness.check(code == 2, f"{dump}, {name} to {where}: exit {code}, {err!r}")

# 9. A WAV that cannot be written: exit 2 and a message that names it.
bad_out = os.path.join(tmp, "no such folder", "out.wav")
code, out, err, _ = export(f.nds("VLVE", sound), "STRM_MENU_A", out=bad_out)
harness.check(code == 2 and bad_out in err and out == "", f"unwritable WAV: exit {code}, {out!r}, {err!r}")

harness.finish()
