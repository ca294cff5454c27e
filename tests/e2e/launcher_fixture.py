"""Small DS images for the launcher's checks: a cartridge header with two
tiny programs, a file system, a banner, and a sound archive (SDAT) whose
streams (STRM) hold IMA-ADPCM blocks in the DS's form. The decoder here is
the checks' own, written from the format, not taken from the launcher."""
import struct

STEP = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88,
        97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658,
        724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660,
        4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
        18500, 20350, 22385, 24623, 27086, 29794, 32767]
INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def _apply(pred, index, n):
    step = STEP[index]
    diff = step >> 3
    if n & 4:
        diff += step
    if n & 2:
        diff += step >> 1
    if n & 1:
        diff += step >> 2
    pred = pred - diff if n & 8 else pred + diff
    pred = max(-32768, min(32767, pred))
    index = max(0, min(88, index + INDEX[n & 7]))
    return pred, index


def decode_block(block, count):
    """The samples of one ADPCM block: at most count, fewer when it ends."""
    out = []
    if len(block) <= 4 or count == 0:
        return out
    pred, index = struct.unpack_from("<hH", block, 0)
    index = min(index, 88)
    for b in block[4:]:
        for n in (b & 15, b >> 4):
            pred, index = _apply(pred, index, n)
            out.append(pred)
            if len(out) == count:
                return out
    return out


def block_from_nibbles(pred, index, nibbles):
    """A block with the header (pred, index) and the nibbles given."""
    if len(nibbles) % 2:
        nibbles = list(nibbles) + [0]
    body = bytes(nibbles[i] | nibbles[i + 1] << 4 for i in range(0, len(nibbles), 2))
    return struct.pack("<hH", pred, index) + body


def encode_block(samples, pred, index):
    """A block that follows samples as closely as ADPCM can, starting from
    (pred, index); returns (block, pred, index) with the state at its end."""
    head = struct.pack("<hH", pred, index)
    nibbles = []
    for s in samples:
        diff = s - pred
        n = 0
        if diff < 0:
            n, diff = 8, -diff
        step = STEP[index]
        if diff >= step:
            n |= 4
            diff -= step
        if diff >= step >> 1:
            n |= 2
            diff -= step >> 1
        if diff >= step >> 2:
            n |= 1
        pred, index = _apply(pred, index, n)
        nibbles.append(n)
    return head + block_from_nibbles(0, 0, nibbles)[4:], pred, index


def strm(blocks, channels, rate, block_samples, last_samples, loop=False, loop_start=0, total=None, wave=2,
         cut=0):
    """A stream file: blocks is a list of blocks, each a list of one block
    of bytes per channel (all but the last of one length). cut bytes are
    taken off the end of the file."""
    data = b"".join(b"".join(chans) for chans in blocks)
    block_len = len(blocks[0][0])
    last_len = len(blocks[-1][0])
    if total is None:
        total = block_samples * (len(blocks) - 1) + last_samples
    head = bytearray(0x68)
    head[0:4] = b"STRM"
    struct.pack_into("<HHIHH", head, 4, 0xFEFF, 0x0100, 0x68 + len(data), 0x10, 2)
    head[0x10:0x14] = b"HEAD"
    struct.pack_into("<I", head, 0x14, 0x50)
    struct.pack_into("<BBBBHH", head, 0x18, wave, 1 if loop else 0, channels, 0, rate, 16756991 // max(rate, 1))
    struct.pack_into("<IIIIIIII", head, 0x20, loop_start, total, 0x68, len(blocks), block_len, block_samples,
                     last_len, last_samples)
    head[0x60:0x64] = b"DATA"
    struct.pack_into("<I", head, 0x64, 8 + len(data))
    out = bytes(head) + data
    return out[:len(out) - cut] if cut else out


def strm_from_samples(channel_samples, rate, block_samples=64, loop=False, loop_start=0):
    """A stream that encodes the given samples (one list per channel, all
    of one length), block_samples a block; the last block holds the rest."""
    n = len(channel_samples[0])
    state = [(0, 0) for _ in channel_samples]
    blocks = []
    for at in range(0, n, block_samples):
        chans = []
        for c, samples in enumerate(channel_samples):
            blk, p, i = encode_block(samples[at:at + block_samples], *state[c])
            state[c] = (p, i)
            chans.append(blk)
        blocks.append(chans)
    last = n - (len(blocks) - 1) * block_samples
    return strm(blocks, len(channel_samples), rate, block_samples, last, loop, loop_start)


def decode_strm(data):
    """The checks' own reading of a stream file: (rate, loop, loop_start,
    [left], [right]) with a mono stream doubled."""
    wave, loop, channels = data[0x18], data[0x19], data[0x1A]
    rate, = struct.unpack_from("<H", data, 0x1C)
    loop_start, total, off, count, blen, bsamp, llen, lsamp = struct.unpack_from("<IIIIIIII", data, 0x20)
    chans = [[] for _ in range(channels)]
    for b in range(count):
        last = b == count - 1
        ln, sm = (llen, lsamp) if last else (blen, bsamp)
        cut = False
        for c in range(channels):
            if off + ln > len(data):
                cut = True
                break
            chans[c] += decode_block(data[off:off + ln], sm)
            off += ln
        if cut:
            break
    frames = min(len(c) for c in chans)
    left = chans[0][:frames]
    right = chans[1][:frames] if channels == 2 else left
    if loop_start >= frames:
        loop_start = 0
    return rate, bool(loop), loop_start, left, right


def sdat(streams, names=None):
    """A sound archive holding the streams [(name, strm bytes)]; names, when
    given, replaces the list of stream names (None entries write offset 0)."""
    if names is None:
        names = [n for n, _ in streams]
    def block(tag, count):
        """A SYMB or INFO block: eight list offsets, the stream list (of
        count entries) at 0x24, an empty list for the rest."""
        b = bytearray(tag + bytes(4) + bytes(0x20))
        empty = len(b)
        b += struct.pack("<I", 0)
        for k in range(7):
            struct.pack_into("<I", b, 8 + 4 * k, empty)
        struct.pack_into("<I", b, 0x24, len(b))
        return b, len(b) + 4

    symb, at = block(b"SYMB", len(names))
    symb += struct.pack("<I", len(names)) + bytes(4 * len(names))
    for k, name in enumerate(names):
        if name is not None:
            struct.pack_into("<I", symb, at + 4 * k, len(symb))
            symb += name.encode() + b"\0"
    while len(symb) % 4:
        symb += b"\0"
    struct.pack_into("<I", symb, 4, len(symb))

    info, at = block(b"INFO", len(streams))
    info += struct.pack("<I", len(streams)) + bytes(4 * len(streams))
    for k in range(len(streams)):
        struct.pack_into("<I", info, at + 4 * k, len(info))
        info += struct.pack("<HHBBB3x", k, 0, 100, 64, 0)
    struct.pack_into("<I", info, 4, len(info))

    fat = bytearray(b"FAT " + bytes(4) + struct.pack("<I", len(streams)) + bytes(16 * len(streams)))
    struct.pack_into("<I", fat, 4, len(fat))

    header = 0x40
    symb_at = header
    info_at = symb_at + len(symb)
    fat_at = info_at + len(info)
    file_at = fat_at + len(fat)
    files = bytearray(b"FILE" + bytes(4) + struct.pack("<I", len(streams)) + bytes(4))
    for k, (_, data) in enumerate(streams):
        while (file_at + len(files)) % 0x20:
            files += b"\0"
        struct.pack_into("<II", fat, 12 + 16 * k, file_at + len(files), len(data))
        files += data
    struct.pack_into("<I", files, 4, len(files))
    out = bytearray(header)
    out[0:4] = b"SDAT"
    struct.pack_into("<HHIHH", out, 4, 0xFEFF, 0x0100, header + len(symb) + len(info) + len(fat) + len(files),
                     header, 4)
    struct.pack_into("<IIIIIIII", out, 0x10, symb_at, len(symb), info_at, len(info), fat_at, len(fat), file_at,
                     len(files))
    return bytes(out + symb + info + fat + files)


def fnt_of(paths):
    """A file name table for the paths (directories made as needed) and
    the paths in file-id order."""
    dirs = {"": ([], [])}  # path -> (files, sub-directory names)
    order = [""]
    for p in paths:
        parts = p.split("/")
        for k in range(1, len(parts)):
            d, parent = "/".join(parts[:k]), "/".join(parts[:k - 1])
            if d not in dirs:
                dirs[d] = ([], [])
                order.append(d)
                dirs[parent][1].append(parts[k - 1])
        dirs["/".join(parts[:-1])][0].append(parts[-1])
    ids = {d: 0xF000 + k for k, d in enumerate(order)}
    by_id = []
    first = {}
    for d in order:
        first[d] = len(by_id)
        by_id += [(d + "/" + f if d else f) for f in dirs[d][0]]
    lists = []
    for d in order:
        body = b""
        for f in dirs[d][0]:
            body += bytes([len(f)]) + f.encode()
        for s in dirs[d][1]:
            sub = d + "/" + s if d else s
            body += bytes([0x80 | len(s)]) + s.encode() + struct.pack("<H", ids[sub])
        lists.append(body + b"\0")
    main = 8 * len(order)
    table = b""
    at = main
    for k, d in enumerate(order):
        parent = len(order) if k == 0 else ids["/".join(d.split("/")[:-1])]
        table += struct.pack("<IHH", at, first[d], parent)
        at += len(lists[k])
    return table + b"".join(lists), by_id


def banner(title_en="", title_ja="", icon=None, palette=None):
    """A banner of version 1: icon (32 x 32 palette indices, rows from the
    top), palette (16 BGR555 values) and titles."""
    b = bytearray(0x840)
    struct.pack_into("<H", b, 0, 1)
    icon = icon or [[(x // 8 + y // 8) % 16 for x in range(32)] for y in range(32)]
    for t in range(16):
        tx, ty = t % 4, t // 4
        for r in range(8):
            for k in range(4):
                x, y = tx * 8 + 2 * k, ty * 8 + r
                b[0x20 + 32 * t + 4 * r + k] = icon[y][x] | icon[y][x + 1] << 4
    palette = palette or [0] + [(k * 2) | (31 - k * 2) << 5 | (k % 4 * 8) << 10 for k in range(1, 16)]
    for k, c in enumerate(palette):
        struct.pack_into("<H", b, 0x220 + 2 * k, c)
    for lang in range(6):
        text = title_ja if lang == 0 else title_en
        raw = text.encode("utf-16-le")[:256]
        b[0x240 + 0x100 * lang:0x240 + 0x100 * lang + len(raw)] = raw
    return bytes(b)


def nds(code, files=None, title_en="", title_ja="", icon=None, palette=None, with_banner=True, fnt=None,
        seed=0):
    """A DS image with the game code, the files {path: bytes} and a banner.
    fnt = (table bytes, paths in id order) replaces the name table made
    from the paths. seed varies the program bytes (and so the dump hash)."""
    files = files or {}
    table, order = fnt if fnt else fnt_of(list(files))
    rom = bytearray(0x4000)
    arm9 = bytes((k * 7 + seed) & 0xFF for k in range(0x800))
    arm7 = bytes((k * 13 + seed) & 0xFF for k in range(0x400))

    def place(data, align=0x200):
        nonlocal rom
        while len(rom) % align:
            rom += b"\0"
        at = len(rom)
        rom += data
        return at

    arm9_at = place(arm9)
    arm7_at = place(arm7)
    fnt_at = place(table)
    fat_at = place(bytes(8 * len(order)))
    banner_at = place(banner(title_en, title_ja, icon, palette)) if with_banner else 0
    for k, p in enumerate(order):
        data = files.get(p, b"")
        at = place(data)
        struct.pack_into("<II", rom, fat_at + 8 * k, at, at + len(data))
    h = rom
    h[0:12] = b"LAUNCHTEST\0\0"
    h[0x0C:0x10] = code.encode("latin-1")[:4].ljust(4, b"\0")
    struct.pack_into("<IIII", h, 0x20, arm9_at, 0x02000000, 0x02000000, len(arm9))
    struct.pack_into("<IIII", h, 0x30, arm7_at, 0x02380000, 0x02380000, len(arm7))
    struct.pack_into("<IIII", h, 0x40, fnt_at, len(table), fat_at, 8 * len(order))
    struct.pack_into("<I", h, 0x68, banner_at)
    struct.pack_into("<I", h, 0x80, len(rom))
    return bytes(rom)


def menu_dump(code, stream_name, samples=None, rate=32768, title_en="", title_ja="", seed=0):
    """A dump of game code with one menu stream (stereo by default)."""
    if samples is None:
        samples = [tone(600, 997, rate), tone(600, 1499, rate)]
    s = strm_from_samples(samples, rate, block_samples=128, loop=True, loop_start=100)
    return nds(code, {"data/sound_data.sdat": sdat([(stream_name, s)]), "readme.txt": b"fixture\n"}, title_en,
               title_ja, seed=seed)


def tone(n, step, rate):
    """n samples of a triangle wave that climbs by step a sample."""
    out, v, d = [], 0, step
    for _ in range(n):
        out.append(v)
        v += d
        if not -20000 < v < 20000:
            d = -d
    return out


def read_wav(path):
    """(channels, rate, [left], [right]) of a 16-bit PCM WAV, by hand."""
    data = open(path, "rb").read()
    channels, rate = struct.unpack_from("<HI", data, 22)
    size, = struct.unpack_from("<I", data, 40)
    values = struct.unpack_from("<%dh" % (size // 2), data, 44)
    return channels, rate, list(values[0::2]), list(values[1::2])


def cart_file(rom, path):
    """The bytes of the file at path in a DS image's file system, read by
    this module's own walk of the name table; None when there is none."""
    fnt, fnt_size, fat, _ = struct.unpack_from("<IIII", rom, 0x40)
    table = rom[fnt:fnt + fnt_size]
    stack, seen = [(0xF000, "")], set()
    while stack:
        d, prefix = stack.pop()
        if d in seen:
            continue
        seen.add(d)
        at, file_id = struct.unpack_from("<IH", table, (d & 0xFFF) * 8)
        while at < len(table) and table[at]:
            n = table[at] & 0x7F
            name = table[at + 1:at + 1 + n].decode("latin-1")
            if table[at] & 0x80:
                stack.append((struct.unpack_from("<H", table, at + 1 + n)[0], prefix + name + "/"))
                at += 3 + n
            else:
                if prefix + name == path:
                    start, end = struct.unpack_from("<II", rom, fat + 8 * file_id)
                    return rom[start:end]
                file_id += 1
                at += 1 + n
    return None


def sdat_stream(archive, name):
    """The stream file named name in a sound archive; None when none."""
    symb, = struct.unpack_from("<I", archive, 0x10)
    info, = struct.unpack_from("<I", archive, 0x18)
    fat, = struct.unpack_from("<I", archive, 0x20)
    names = symb + struct.unpack_from("<I", archive, symb + 0x24)[0]
    records = info + struct.unpack_from("<I", archive, info + 0x24)[0]
    count, = struct.unpack_from("<I", archive, names)
    for k in range(count):
        at = symb + struct.unpack_from("<I", archive, names + 4 + 4 * k)[0]
        if archive[at:archive.index(b"\0", at)].decode("latin-1") == name:
            record = info + struct.unpack_from("<I", archive, records + 4 + 4 * k)[0]
            file_id, = struct.unpack_from("<H", archive, record)
            offset, size = struct.unpack_from("<II", archive, fat + 12 + 16 * file_id)
            return archive[offset:offset + size]
    return None
