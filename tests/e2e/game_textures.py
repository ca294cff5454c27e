"""The game's textures on a cartridge image, for the checks of the textures
the product reads from the dump: an LZ77 encoder (the DS BIOS's type 0x10)
and decoder, a texture decoder, and stand-in variants.

    game_textures.py variant SRC DST
        DST: SRC with data/3d/hyouka.ntft stored LZ77-compressed and
        data/3d/combo_num.ntfp cut to its first 4 bytes
    game_textures.py bare SRC DST
        DST: SRC with its data/3d/ folder renamed data/3x/ (no textures)
    game_textures.py rgba DUMP TEX PAL FMT W H OUT
        OUT: the RGBA bytes of texture TEX with palette PAL of DUMP"""
import struct
import sys

import custom_rom

# The stand-in files the variant changes.
COMPRESSED = "data/3d/hyouka.ntft"
SHORT_PALETTE = "data/3d/combo_num.ntfp"


def lz77_encode(data):
    """Greedy LZ77: matches of 3 to 18 bytes up to 4096 back, overlapping
    the bytes they produce."""
    out = bytearray(b"\x10" + struct.pack("<I", len(data))[:3])
    heads = {}
    i = 0
    while i < len(data):
        flags_at = len(out)
        out.append(0)
        for bit in range(7, -1, -1):
            if i >= len(data):
                break
            best, best_d = 0, 0
            for j in reversed(heads.get(bytes(data[i:i + 3]), [])[-64:]):
                d = i - j
                if d > 4096:
                    break
                n = 0
                while n < 18 and i + n < len(data) and data[j + n] == data[i + n]:
                    n += 1
                if n > best:
                    best, best_d = n, d
                    if n == 18:
                        break
            step = best if best >= 3 else 1
            if best >= 3:
                out[flags_at] |= 1 << bit
                out += bytes([(best - 3) << 4 | (best_d - 1) >> 8, (best_d - 1) & 0xFF])
            else:
                out.append(data[i])
            for k in range(i, i + step):
                heads.setdefault(bytes(data[k:k + 3]), []).append(k)
            i += step
    return bytes(out)


def lz77_decode(data):
    size = data[1] | data[2] << 8 | data[3] << 16
    out = bytearray()
    p = 4
    while len(out) < size and p < len(data):
        flags = data[p]
        p += 1
        for bit in range(7, -1, -1):
            if len(out) >= size:
                break
            if not flags >> bit & 1:
                if p >= len(data):
                    return bytes(out)
                out.append(data[p])
                p += 1
                continue
            if p + 1 >= len(data):
                return bytes(out)
            length = (data[p] >> 4) + 3
            distance = ((data[p] & 15) << 8 | data[p + 1]) + 1
            p += 2
            if distance > len(out):
                return bytes(out)
            for _ in range(length):
                if len(out) >= size:
                    break
                out.append(out[-distance])
    return bytes(out)


def cart_file(image, path):
    """A file of the image as the product reads it: decoded when its first
    of at least 4 bytes is 0x10."""
    entry = custom_rom.fat_entry(image, custom_rom.files(image)[path])
    data = image[custom_rom.u32(image, entry):custom_rom.u32(image, entry + 4)]
    return lz77_decode(data) if len(data) >= 4 and data[0] == 0x10 else bytes(data)


def texture_rgba(texels, palette, fmt, w, h):
    """RGBA rows from the top; index 0 and indices past the palette are
    transparent black, each 5-bit channel v becomes v * 255 // 31."""
    bits = 2 if fmt == 2 else 4
    out = bytearray()
    for i in range(w * h):
        byte = texels[i * bits // 8]
        index = byte >> (i * bits % 8) & ((1 << bits) - 1)
        if index == 0 or 2 * index + 1 >= len(palette):
            out += bytes(4)
            continue
        c = palette[2 * index] | palette[2 * index + 1] << 8
        out += bytes([(c & 31) * 255 // 31, (c >> 5 & 31) * 255 // 31, (c >> 10 & 31) * 255 // 31, 255])
    return bytes(out)


def variant(src, dst):
    with open(src, "rb") as f:
        image = f.read()
    plain = cart_file(image, COMPRESSED)
    packed = lz77_encode(plain)
    assert lz77_decode(packed) == plain and len(packed) < len(plain), "the encoder does not round-trip"
    custom_rom.make(src, dst, {COMPRESSED: packed, SHORT_PALETTE: cart_file(image, SHORT_PALETTE)[:4]})


def bare(src, dst):
    """The sub-directory item "3d" of data/ renamed "3x"."""
    with open(src, "rb") as f:
        image = bytearray(f.read())
    dirs = custom_rom.walk(image)[1]
    fnt = custom_rom.u32(image, 0x40)
    data_dir = dirs["data"] & 0xFFF
    at = fnt + custom_rom.u32(image, fnt + 8 * data_dir)
    while image[at]:
        n = image[at] & 0x7F
        if image[at] & 0x80 and image[at + 1:at + 1 + n] == b"3d":
            image[at + 2] = ord("x")
            break
        at += 1 + n + (2 if image[at] & 0x80 else 0)
    else:
        raise SystemExit("no data/3d/ in " + src)
    with open(dst, "wb") as f:
        f.write(image)


def main(argv):
    if len(argv) == 3 and argv[0] in ("variant", "bare"):
        (variant if argv[0] == "variant" else bare)(argv[1], argv[2])
        return 0
    if len(argv) == 8 and argv[0] == "rgba":
        dump, tex, pal, fmt, w, h, out = argv[1:]
        with open(dump, "rb") as f:
            image = f.read()
        rgba = texture_rgba(cart_file(image, f"data/3d/{tex}.ntft"), cart_file(image, f"data/3d/{pal}.ntfp"),
                            int(fmt), int(w), int(h))
        with open(out, "wb") as f:
            f.write(rgba)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
