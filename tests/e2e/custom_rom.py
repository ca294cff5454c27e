"""Custom ROMs for the customs checks: a copy of a cartridge image with
chosen cartridge files changed, and the damage an import must refuse.

    custom_rom.py SRC DST [--change PATH=FILE ...] [--code XXXX]
                  [--fat-entries N] [--past-end PATH] [--reversed PATH]
                  [--loop]

--change   replace a file's bytes (the new bytes go to the end of the image)
--code     another game code at header offset 12
--fat-entries  N entries more (or fewer, N < 0) in the allocation table
--past-end a file's range ends past the end of the image
--reversed a file's range starts after its end
--loop     a sub-directory of data/seq that leads back to the root"""
import argparse
import struct


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def walk(image):
    """({path: entry number}, {directory path: directory number}) from the
    name table, each directory walked once."""
    fnt = u32(image, 0x40)
    files, dirs = {}, {"": 0xF000}
    seen = set()

    def one(directory, prefix):
        if directory & 0xFFF in seen:
            return
        seen.add(directory & 0xFFF)
        entry = fnt + 8 * (directory & 0xFFF)
        at = fnt + u32(image, entry)
        number = u16(image, entry + 4)
        while image[at]:
            n = image[at] & 0x7F
            name = image[at + 1:at + 1 + n].decode("latin-1")
            if image[at] & 0x80:
                sub = u16(image, at + 1 + n)
                dirs.setdefault(prefix + name, sub)
                one(sub, prefix + name + "/")
                at += 3 + n
            else:
                files[prefix + name] = number
                number += 1
                at += 1 + n

    one(0xF000, "")
    return files, dirs


def files(image):
    return walk(image)[0]


def fat_entry(image, number):
    return u32(image, 0x48) + 8 * number


def set_range(image, number, start, end):
    struct.pack_into("<II", image, fat_entry(image, number), start, end)


def add_loop(image, inside="data/seq", name="up", to=0xF000):
    """The name table again at the end of the image, with a sub-directory
    item in directory inside that names directory to."""
    fnt = u32(image, 0x40)
    count = u16(image, fnt + 6)
    target = walk(image)[1][inside] & 0xFFF
    tables = []
    for d in range(count):
        at = fnt + u32(image, fnt + 8 * d)
        start = at
        while image[at]:
            n = image[at] & 0x7F
            at += 1 + n + (2 if image[at] & 0x80 else 0)
        items = bytes(image[start:at])
        if d == target:
            raw = name.encode()
            items += bytes([0x80 | len(raw)]) + raw + struct.pack("<H", to)
        tables.append(items + b"\0")
    main = bytearray(8 * count)
    offset = len(main)
    for d in range(count):
        main[8 * d:8 * d + 8] = struct.pack("<I", offset) + image[fnt + 8 * d + 4:fnt + 8 * d + 8]
        offset += len(tables[d])
    new = bytes(main) + b"".join(tables)
    while len(image) % 4:
        image.append(0)
    struct.pack_into("<II", image, 0x40, len(image), len(new))
    image += new


def make(src, dst, change=None, code=None, fat_entries=0, past_end=None, reversed_=None, loop=False):
    """Writes dst: src with the given changes; change maps cartridge paths
    to their new bytes."""
    with open(src, "rb") as f:
        image = bytearray(f.read())
    numbers = files(image)
    for path, data in (change or {}).items():
        while len(image) % 4:
            image.append(0)
        start = len(image)
        image += data
        set_range(image, numbers[path], start, start + len(data))
    if code is not None:
        image[12:16] = code.encode()
    if fat_entries:
        struct.pack_into("<I", image, 0x4C, u32(image, 0x4C) + 8 * fat_entries)
    if past_end:
        start = u32(image, fat_entry(image, numbers[past_end]))
        set_range(image, numbers[past_end], start, len(image) + 64)
    if reversed_:
        start = u32(image, fat_entry(image, numbers[reversed_]))
        set_range(image, numbers[reversed_], start + 8, start)
    if loop:
        add_loop(image)
    with open(dst, "wb") as f:
        f.write(image)


def read_file(image_path, path):
    """The bytes of a cartridge file of an image."""
    with open(image_path, "rb") as f:
        image = f.read()
    entry = fat_entry(image, files(image)[path])
    return image[u32(image, entry):u32(image, entry + 4)]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("src")
    p.add_argument("dst")
    p.add_argument("--change", action="append", default=[], metavar="PATH=FILE")
    p.add_argument("--code")
    p.add_argument("--fat-entries", type=int, default=0)
    p.add_argument("--past-end")
    p.add_argument("--reversed")
    p.add_argument("--loop", action="store_true")
    a = p.parse_args()
    change = {}
    for item in a.change:
        path, _, file = item.partition("=")
        with open(file, "rb") as f:
            change[path] = f.read()
    make(a.src, a.dst, change, a.code, a.fat_entries, a.past_end, a.reversed, a.loop)


if __name__ == "__main__":
    main()
