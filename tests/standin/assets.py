#!/usr/bin/env python3
"""The stand-ins' data: charts, the data/3d/ textures, the sound archive,
the banner and the 2D graphics the programs draw with.

  assets.py files GAME DIR       writes every cartridge file of GAME under
                                 DIR/files/ and DIR/files.list (lines
                                 "cartridge path=host path" for carttool.py),
                                 and DIR/banner.bin
  assets.py gfx GAME OUT.h       the 2D graphics as C arrays

Charts (data/seq/<stage>_<difficulty word>.seq_), little-endian:
  0  4  magic "SQC1"
  4  u16 note count (1 to 512)
  6  u16 approach time in frames
  8  u16 hit-circle radius in pixels
  10 u16 end frame of the song
  12 u16 frames per beat of the music
  14 u16 melody of the music (a seed)
  16 16 bytes per note: u8 kind (0 tap, 1 slider, 2 spinner), u8 flags
     (bit 0: a new combo starts), u16 hit frame (a spinner's end), u16 x,
     u16 y, u16 length (slider points per pass, one a frame; spinner
     frames), u16 passes (slider) or turns (spinner), u32 file offset of
     the slider's path
  then the paths: s16 x, y per point in the 4096-unit space (x / 16,
  y * 3 / 64 on the screen)
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import facts  # noqa: E402

FONT_HEX = [
    "0000000000000000 1010101010001000 2828000000000000 00287C287C280000 103C503814781000 60640810204C0C00 "
    "3048502054483400 1010200000000000",
    "0810202020100800 2010080808102000 0010543854100000 0010107C10100000 0000000030102000 0000007C00000000 "
    "0000000000303000 0004081020400000",
    "38444C5464443800 1030101010103800 3844040810207C00 7C08100804443800 081828487C080800 7C40780404443800 "
    "1820407844443800 7C04081020202000",
    "3844443844443800 3844443C04083000 0030300030300000 0030300030102000 0810204020100800 00007C007C000000 "
    "2010080408102000 3844040810001000",
    "3844043454543800 3844447C44444400 7844447844447800 3844404040443800 7048444444487000 7C40407840407C00 "
    "7C40407840404000 3844405C44443C00",
    "4444447C44444400 3810101010103800 1C08080808483000 4448506050484400 4040404040407C00 446C545444444400 "
    "444464544C444400 3844444444443800",
    "7844447840404000 3844444454483400 7844447850484400 3C40403804047800 7C10101010101000 4444444444443800 "
    "4444444444281000 4444445454542800",
    "4444281028444400 4444442810101000 7C04081020407C00 3820202020203800 0040201008040000 3808080808083800 "
    "1028440000000000 0000000000007C00",
]
FONT = [bytes.fromhex(g) for line in FONT_HEX for g in line.split()]  # ASCII 32 to 95


def glyph(ch):
    c = ord(ch.upper())
    return FONT[c - 32] if 32 <= c < 96 else FONT[ord("?") - 32]


# ---- pictures of palette indices ----

class Pic:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = bytearray(w * h)

    def set(self, x, y, i):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = i

    def get(self, x, y):
        return self.px[y * self.w + x]

    def disc(self, cx, cy, r0, r1, i):
        """Pixels whose centre lies at a distance in [r0, r1) of (cx, cy)."""
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r0 <= d < r1:
                    self.set(x, y, i)

    def rect(self, x0, y0, x1, y1, i):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, i)

    def text(self, x, y, s, scale, ink, shadow=0):
        pts = []
        for k, ch in enumerate(s):
            rows = glyph(ch)
            for gy in range(8):
                for gx in range(8):
                    if rows[gy] >> (7 - gx) & 1:
                        for sy in range(scale):
                            for sx in range(scale):
                                pts.append((x + (6 * k + gx - 1) * scale + sx, y + gy * scale + sy))
        if shadow:
            for px, py in pts:
                self.set(px + 1, py + 1, shadow)
        for px, py in pts:
            self.set(px, py, ink)

    def text_width(self, s, scale):
        return (6 * len(s) - 1) * scale


def ntft(pic):
    """A 16-colour DS texture: row-major, the low nibble the left texel."""
    out = bytearray(pic.w * pic.h // 2)
    for i, v in enumerate(pic.px):
        out[i >> 1] |= (v & 15) << (4 * (i & 1))
    return bytes(out)


def rgb15(c):
    r, g, b = c
    return r | g << 5 | b << 10


def ntfp(colours):
    words = [0] + [rgb15(c) for c in colours]
    words += [0] * (16 - len(words))
    return struct.pack("<16H", *words)


def obj_tiles(pic):
    """16-colour tiles of a picture in 1D order (8 x 8 tiles row by row)."""
    out = bytearray()
    for ty in range(pic.h // 8):
        for tx in range(pic.w // 8):
            for y in range(8):
                for x in range(0, 8, 2):
                    a = pic.get(tx * 8 + x, ty * 8 + y)
                    b = pic.get(tx * 8 + x + 1, ty * 8 + y)
                    out.append((a & 15) | (b & 15) << 4)
    return bytes(out)


# ---- textures ----

MARKER_FILLS = {"marker_y": (31, 24, 3), "marker_g": (8, 31, 7), "marker_b": (7, 12, 31),
                "marker_r": (31, 7, 7), "marker_gs": (20, 20, 20)}
GAUGE_COLOURS = {"ryx": ((24, 8, 28), (31, 14, 31)), "km1": ((28, 14, 2), (31, 24, 6)),
                 "km2": ((2, 20, 20), (8, 31, 28))}


def marker_pic():
    p = Pic(128, 256)
    for n in range(32):
        cx, cy = (n % 4) * 32 + 16, (n // 4) * 32 + 16
        p.disc(cx, cy, 0, 13.5, 2)
        p.disc(cx, cy, 13.5, 15.5, 1)
        p.disc(cx - 5, cy - 5, 0, 3.0, 3)
        if 1 <= n <= 15:
            s = str(n)
            w = p.text_width(s, 1)
            p.text(cx - w // 2, cy - 4, s, 1, 4, 5)
        elif 28 <= n <= 30:
            # a reverse arrow: a chevron pointing left
            for k in range(5):
                p.rect(cx - 5 + 2 * k, cy - k - 1, cx - 3 + 2 * k, cy + k + 1, 4)
    return p


def textures(key):
    """Every data/3d/ file of a game: name -> bytes."""
    out = {}
    out["marker.ntft"] = ntft(marker_pic())
    for name, fill in MARKER_FILLS.items():
        out[name + ".ntfp"] = ntfp([(3, 3, 3), fill, (31, 31, 28), (31, 31, 31), (4, 4, 4)])
    ring = Pic(64, 64)
    ring.disc(32, 32, 25.0, 27.0, 2)
    ring.disc(32, 32, 27.0, 30.0, 1)
    out["wave_ring.ntft"] = ntft(ring)
    out["wave_ring01.ntfp"] = ntfp([(31, 31, 31), (18, 22, 31)])
    judge = Pic(256, 64)
    boxes = ((5, 6, 59, 58), (71, 8, 123, 57), (137, 10, 182, 53), (209, 16, 241, 48))
    for k, (label, (x0, y0, x1, y1)) in enumerate(zip(("300", "100", "50", "X"), boxes)):
        w = judge.text_width(label, 2)
        judge.text((x0 + x1) // 2 - w // 2, (y0 + y1) // 2 - 8, label, 2, 1 + k, 5)
    out["hyouka.ntft"] = ntft(judge)
    out["hyouka.ntfp"] = ntfp([(10, 20, 31), (10, 31, 10), (31, 28, 8), (31, 6, 6), (2, 2, 2)])
    combo = Pic(256, 32)
    for k, ch in enumerate("0123456789X"):
        combo.text(20 * k + 2, 8, ch, 2, 1, 2)
    out["combo_num.ntft"] = ntft(combo)
    out["combo_num.ntfp"] = ntfp([(31, 31, 31), (3, 3, 6)])
    roll = Pic(128, 128)
    roll.disc(64, 64, 56, 62, 1)
    roll.disc(64, 64, 36, 40, 2)
    for a in range(0, 360, 45):
        for r in range(40, 56):
            roll.set(int(64 + r * math.cos(math.radians(a))), int(64 + r * math.sin(math.radians(a))), 3)
    out["roll_base.ntft"] = ntft(roll)
    out["roll_base.ntfp"] = ntfp([(28, 28, 31), (14, 18, 31), (31, 31, 12)])
    frame = Pic(128, 16)
    frame.rect(0, 0, 128, 16, 1)
    frame.rect(2, 2, 126, 14, 2)
    dark, light = GAUGE_COLOURS[key]
    out["gauge_frame.ntft"] = ntft(frame)
    out["gauge_frame.ntfp"] = ntfp([light, (2, 2, 4)])
    fill = Pic(128, 16)
    for x in range(128):
        fill.rect(x, 0, x + 1, 16, 1 + x * 8 // 128)
    out["gauge_fill.ntft"] = ntft(fill)
    out["gauge_fill.ntfp"] = ntfp([tuple(d + (l - d) * k // 7 for d, l in zip(dark, light)) for k in range(8)])
    cap = Pic(16, 16)
    cap.disc(8, 8, 0, 7, 1)
    out["gauge_cap.ntft"] = ntft(cap)
    out["gauge_cap.ntfp"] = ntfp([(31, 31, 31)])
    tick = Pic(16, 16)
    tick.rect(7, 1, 9, 15, 1)
    out["gauge_tick.ntft"] = ntft(tick)
    out["gauge_tick.ntfp"] = ntfp([(24, 24, 24)])
    for name, pals, w, h in facts.TEXTURES:
        assert len(out[name + ".ntft"]) == w * h // 2, name
        for p in pals:
            assert len(out[p + ".ntfp"]) == 32, p
    return out


def texture_hash(texels, palette, w, h, fmt=3, bit29=facts.TEX_PARAM_BIT29, with_palette=True):
    """The texture-pack hash: FNV-1a over the parameters, texels, palette."""
    hsh = 0xCBF29CE484222325

    def feed(data):
        nonlocal hsh
        for b in data:
            hsh = ((hsh ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF

    feed(struct.pack("<4I", fmt, w, h, bit29))
    feed(texels[:w * h // 2])
    if with_palette:
        feed(palette[:32])
    return hsh


def texture_hashes(key):
    """The stand-in's own hashes of what the product keys by texture hash."""
    t = textures(key)
    size = {name: (w, h) for name, _, w, h in facts.TEXTURES}

    def exact(tex, pal):
        return texture_hash(t[tex + ".ntft"], t[pal + ".ntfp"], *size[tex])

    def shape(tex):
        return texture_hash(t[tex + ".ntft"], b"", *size[tex], with_palette=False)

    return dict(
        life_bar=[exact(tex, pal) for tex, pal in facts.LIFE_BAR],
        atlases=[exact("marker", p) for p in ("marker_y", "marker_g", "marker_b", "marker_r")],
        approach=shape("wave_ring"), judge=shape("hyouka"), spinner=shape("roll_base"),
        combo=shape("combo_num"))


# ---- charts ----

class Note:
    def __init__(self, kind, hit, x, y, new_combo=False, length=0, passes=0, path=None):
        self.kind, self.hit, self.x, self.y = kind, hit, x, y
        self.new_combo, self.length, self.passes, self.path = new_combo, length, passes, path or []

    @property
    def start(self):
        return self.hit - self.length if self.kind == 2 else self.hit

    @property
    def end(self):
        return self.hit + self.length * max(self.passes, 1) if self.kind == 1 else self.hit


def to_space(x, y):
    return x * 16, (y * 64 + 2) // 3


def line_path(x0, y0, x1, y1, n):
    pts = []
    for k in range(n):
        f = k / (n - 1) if n > 1 else 0
        pts.append(to_space(round(x0 + (x1 - x0) * f), round(y0 + (y1 - y0) * f)))
    return pts


def encode_chart(notes, approach=60, radius=20, end=None, beat=15, melody=1):
    notes = sorted(notes, key=lambda n: n.start)
    if end is None:
        end = max(n.end for n in notes) + 120
    head = b"SQC1" + struct.pack("<6H", len(notes), approach, radius, end, beat, melody)
    body = bytearray()
    paths = bytearray()
    base = 16 + 16 * len(notes)
    for n in notes:
        off = base + len(paths) if n.kind == 1 else 0
        if n.kind == 1:
            for px, py in n.path:
                paths += struct.pack("<2h", px, py)
        extra = n.passes if n.kind else 0
        body += struct.pack("<BBHHHHHI", n.kind, 1 if n.new_combo else 0, n.hit, n.x, n.y, n.length, extra, off)
    return head + bytes(body) + bytes(paths)


def decode_chart(data):
    """The notes of a chart (for play.py and the checks): a dict."""
    magic = data[:4]
    count, approach, radius, end, beat, melody = struct.unpack_from("<6H", data, 4)
    if magic != b"SQC1":
        raise ValueError("not a chart")
    notes = []
    for i in range(count):
        kind, flags, hit, x, y, length, extra, off = struct.unpack_from("<BBHHHHHI", data, 16 + 16 * i)
        n = Note(kind, hit, x, y, bool(flags & 1), length, extra)
        if kind == 1:
            n.path = [struct.unpack_from("<2h", data, off + 4 * k) for k in range(length)]
        notes.append(n)
    return dict(notes=notes, approach=approach, radius=radius, end=end, beat=beat, melody=melody)


# where the groups of four begin; a group's notes step 30 right and 16 down
GROUP_SHAPES = ((30, 50), (120, 40), (40, 110), (130, 100), (60, 80), (100, 130), (50, 30), (110, 70))


def test_song():
    """The song of stage 0: a lead-in (first note appears at 400), groups of
    four, a two-pass slider, a break (last note over at 1000, the next
    appearing at 1500, hit at 1560), a spinner of 120 frames asking 6 turns,
    the last hit at 2000, the end at 2300."""
    notes = []
    for g, start in enumerate((460, 530, 600, 670, 740, 810)):
        for k in range(4):
            x, y = GROUP_SHAPES[g % 8]
            notes.append(Note(0, start + 15 * k, x + 30 * k, y + 16 * k, new_combo=k == 0))
    notes.append(Note(1, 880, 50, 150, True, 40, 2, line_path(50, 150, 190, 150, 40)))
    notes.append(Note(0, 1000, 128, 96))
    for g, start in enumerate((1560, 1640)):
        for k in range(4):
            x, y = GROUP_SHAPES[(g + 6) % 8]
            notes.append(Note(0, start + 16 * k, x + 30 * k, y + 16 * k, new_combo=k == 0))
    notes.append(Note(2, 1840, 128, 96, True, 120, 6))
    for g, start in enumerate((1880, 1952)):
        for k in range(4):
            x, y = GROUP_SHAPES[(g + 2) % 8]
            notes.append(Note(0, start + 16 * k, x + 30 * k, y + 16 * k, new_combo=k == 0))
    return encode_chart(notes, approach=60, radius=20, end=2300, beat=15, melody=1)


def second_song():
    """Stage 1: a short song with an approach time of 50."""
    notes = []
    for k in range(16):
        x, y = GROUP_SHAPES[(k // 4) % 8]
        notes.append(Note(0, 300 + 24 * k, x + 30 * (k % 4), y + 16 * (k % 4), new_combo=k % 4 == 0))
    return encode_chart(notes, approach=50, radius=20, end=900, beat=12, melody=2)


def stage_song(stage, difficulty):
    """The other stages: short songs of taps and a slider, denser with the
    difficulty."""
    seed = stage * 7 + 3
    count = 6 + 2 * difficulty + stage % 4
    notes = []
    t = 240
    for k in range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x, y = 32 + seed % 190, 32 + (seed >> 8) % 120
        notes.append(Note(0, t, x, y, new_combo=k % 4 == 0))
        t += 40 - 5 * difficulty
    notes.append(Note(1, t + 20, 60, 140, True, 30, 1, line_path(60, 140, 180, 120, 30)))
    return encode_chart(notes, approach=60, radius=20, beat=15, melody=3 + stage % 5)


def charts(key):
    g = facts.game(key)
    out = {}
    for s in range(len(g["stages"])):
        for d in range(4):
            if s == 0:
                data = test_song()
            elif s == 1:
                data = second_song()
            else:
                data = stage_song(s, d)
            out[facts.chart_name(g, s, d)] = data
    return out


# ---- sound archive ----

IMA_STEP = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
            88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
            658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
            3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289,
            16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767]
IMA_INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def adpcm_block(samples, pred, index):
    """One DS IMA-ADPCM block: header (predictor, index), then the nibbles."""
    out = bytearray(struct.pack("<hH", pred, index))
    nibbles = []
    for s in samples:
        step = IMA_STEP[index]
        diff = s - pred
        n = 0
        if diff < 0:
            n = 8
            diff = -diff
        d = step >> 3
        if diff >= step:
            n |= 4
            diff -= step
            d += step
        if diff >= step >> 1:
            n |= 2
            diff -= step >> 1
            d += step >> 1
        if diff >= step >> 2:
            n |= 1
            d += step >> 2
        pred = max(-32768, min(32767, pred - d if n & 8 else pred + d))
        index = max(0, min(88, index + IMA_INDEX[n & 7]))
        nibbles.append(n)
    if len(nibbles) % 2:
        nibbles.append(0)
    for k in range(0, len(nibbles), 2):
        out.append(nibbles[k] | nibbles[k + 1] << 4)
    return bytes(out), pred, index


def tune(rate, seconds, notes, bpm):
    """A melody of soft tones (a sine and its octave) with a decaying
    envelope, over a bass an octave below."""
    n = int(rate * seconds)
    beat = 60.0 / bpm
    out = []
    for i in range(n):
        t = i / rate
        k = int(t / beat)
        f = 220.0 * 2 ** (notes[k % len(notes)] / 12.0)
        env = max(0.0, 1.0 - ((t % beat) / beat) * 0.8)
        v = (0.5 * math.sin(2 * math.pi * f * t) + 0.15 * math.sin(4 * math.pi * f * t)) * env
        v += 0.3 * math.sin(2 * math.pi * f * 0.5 * t)
        out.append(int(max(-1.0, min(1.0, v * 0.7)) * 20000))
    return out


def strm(samples, rate, loop=True):
    spb = 1016  # samples per block: 4 header bytes and 508 of nibbles
    blocks = []
    pred, index = 0, 0
    for k in range(0, len(samples), spb):
        part = samples[k:k + spb]
        data, pred, index = adpcm_block(part, pred, index)
        blocks.append((data, len(part)))
    data = b"".join(b for b, _ in blocks)
    head = bytearray(0x68)
    head[0:4] = b"STRM"
    struct.pack_into("<HHIHH", head, 4, 0xFEFF, 0x0100, 0x68 + len(data), 0x10, 2)
    head[0x10:0x14] = b"HEAD"
    struct.pack_into("<I", head, 0x14, 0x50)
    struct.pack_into("<BBBB", head, 0x18, 2, 1 if loop else 0, 1, 0)
    struct.pack_into("<HH", head, 0x1C, rate, 16756991 // rate)
    struct.pack_into("<IIIIIIII", head, 0x20, 0, len(samples), 0x68, len(blocks), 4 + spb // 2, spb,
                     len(blocks[-1][0]), blocks[-1][1])
    head[0x60:0x64] = b"DATA"
    struct.pack_into("<I", head, 0x64, 8 + len(data))
    return bytes(head) + data


def sdat(streams):
    """A sound archive holding only named streams: [(name, STRM bytes)]."""
    def block(tag, body):
        b = tag + struct.pack("<I", 8 + len(body)) + body
        return b + bytes((-len(b)) % 4)

    # SYMB: eight record offsets, the stream record last (0x24)
    names = b""
    name_offs = []
    rec = struct.pack("<I", len(streams))
    symb_fixed = 8 + 8 * 4 + 4 + 4 * len(streams) + 4 * 7
    for name, _ in streams:
        name_offs.append(symb_fixed + len(names))
        names += name.encode() + b"\0"
    rec += b"".join(struct.pack("<I", o) for o in name_offs)
    empty_at = 8 + 8 * 4 + len(rec)
    empties = struct.pack("<I", 0) * 7
    offs = [empty_at + 4 * k for k in range(7)] + [8 + 8 * 4]
    symb = block(b"SYMB", struct.pack("<8I", *offs) + rec + empties + names)
    # INFO: the stream record with one entry per stream (file id)
    entries_at = 8 + 8 * 4 + 4 + 4 * len(streams)
    irec = struct.pack("<I", len(streams)) + b"".join(
        struct.pack("<I", entries_at + 12 * k) for k in range(len(streams)))
    ientries = b"".join(struct.pack("<HHBBB5x", k, 0, 100, 64, 0) for k in range(len(streams)))
    iempty = 8 + 8 * 4 + len(irec) + len(ientries)
    ioffs = [iempty + 4 * k for k in range(7)] + [8 + 8 * 4]
    info = block(b"INFO", struct.pack("<8I", *ioffs) + irec + ientries + struct.pack("<I", 0) * 7)
    header_size = 0x40
    fat_size = 12 + 16 * len(streams)
    file_at = header_size + len(symb) + len(info) + fat_size
    files = b""
    offsets = []
    for _, data in streams:
        pad = (-(file_at + 16 + len(files))) % 32
        files += bytes(pad)
        offsets.append((file_at + 16 + len(files), len(data)))
        files += data
    fat = b"FAT " + struct.pack("<II", fat_size, len(streams)) + b"".join(
        struct.pack("<II8x", o, s) for o, s in offsets)
    fileblk = b"FILE" + struct.pack("<III", 16 + len(files), len(streams), 0) + files
    total = header_size + len(symb) + len(info) + len(fat) + len(fileblk)
    hdr = bytearray(header_size)
    hdr[0:4] = b"SDAT"
    struct.pack_into("<HHIHH", hdr, 4, 0xFEFF, 0x0100, total, header_size, 4)
    at = header_size
    for k, b in enumerate((symb, info, fat, fileblk)):
        struct.pack_into("<II", hdr, 0x10 + 8 * k, at, len(b))
        at += len(b)
    return bytes(hdr) + symb + info + fat + fileblk


MENU_MELODIES = {"STRM_MENU_A": ((0, 4, 7, 12, 7, 4, 2, 5), 132), "STRM_MENU_B": ((0, 2, 4, 5, 7, 5, 4, 2), 112)}


def sound_archive(key):
    g = facts.game(key)
    rate = 16384
    notes, bpm = MENU_MELODIES[g["menu_stream"]]
    streams = [("STRM_TITLE", strm(tune(rate, 1.0, (0, 7), 120), rate, loop=False)),
               (g["menu_stream"], strm(tune(rate, 6.0, notes, bpm), rate))]
    return sdat(streams)


# ---- banner ----

def banner(key):
    g = facts.game(key)
    b = bytearray(0x840)
    struct.pack_into("<H", b, 0, 1)
    icon = Pic(32, 32)
    icon.disc(16, 16, 0, 15, 1)
    icon.disc(16, 16, 13, 15, 2)
    letters = g["id"][0] + g["id"][-1]
    icon.text(16 - icon.text_width(letters, 1), 12, letters, 2, 3)
    tiles = obj_tiles(icon)
    # the banner's tiles are 4 x 4 tiles of 8 x 8, left to right: the
    # picture's 1D tile order
    b[0x20:0x220] = tiles
    struct.pack_into("<16H", b, 0x220, 0, rgb15(GAUGE_COLOURS[key][0]), rgb15((31, 31, 31)), rgb15((31, 31, 8)),
                     *([0] * 12))
    text = f"{g['title']} (stand-in)\nA test cartridge\nstagehand"
    units = text.encode("utf-16-le")
    for k in range(6):
        b[0x240 + 0x100 * k:0x240 + 0x100 * k + len(units)] = units
    crc = 0xFFFF
    for byte in b[0x20:0x840]:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    struct.pack_into("<H", b, 2, crc)
    return bytes(b)


# ---- the 2D graphics of the programs ----

BG_PALETTE = ((2, 3, 8), (31, 31, 31), (0, 0, 2), (31, 28, 6), (6, 28, 10), (8, 8, 12), (31, 8, 8), (12, 20, 31))


def gfx_header(key):
    L = [f"/* 2D graphics of the {key} stand-in, made by assets.py. */", "#pragma once", ""]

    def array(name, data):
        words = struct.unpack(f"<{len(data) // 4}I", data)
        L.append(f"static const unsigned int {name}[{len(words)}] = {{")
        for k in range(0, len(words), 8):
            L.append("  " + ", ".join(f"0x{w:08X}" for w in words[k:k + 8]) + ",")
        L.append("};")

    # BG: the font with a shadow (ink 1, shadow 2)
    font = Pic(8, 8 * 64)
    for k in range(64):
        rows = FONT[k]
        for y in range(8):
            for x in range(8):
                if rows[y] >> (7 - x) & 1:
                    font.set(x, 8 * k + y, 1)
                    if x + 1 < 8 and y + 1 < 8 and not rows[y + 1] >> (6 - x) & 1:
                        font.set(x + 1, 8 * k + y + 1, 2)
    array("gfx_font", obj_tiles(font))
    array("gfx_bg_palette", struct.pack("<16H", *([rgb15(c) for c in BG_PALETTE] + [0] * 8)))
    return "\n".join(L) + "\n"


def write_files(key, out):
    files = {}
    files.update(charts(key))
    for name, data in textures(key).items():
        files["data/3d/" + name] = data
    files["data/sound_data.sdat"] = sound_archive(key)
    root = os.path.join(out, "files")
    lines = []
    for name in sorted(files):
        host = os.path.join(root, name.replace("/", "__"))
        os.makedirs(root, exist_ok=True)
        facts.write(host, files[name])
        lines.append(f"{name}={host}")
    facts.write(os.path.join(out, "files.list"), "\n".join(lines) + "\n")
    facts.write(os.path.join(out, "banner.bin"), banner(key))


def main(argv):
    if len(argv) != 3 or argv[0] not in ("files", "gfx"):
        print(__doc__)
        return 2
    if argv[0] == "files":
        write_files(argv[1], argv[2])
    else:
        facts.write(argv[2], gfx_header(argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
