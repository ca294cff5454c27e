#!/usr/bin/env python3
"""Decodes a PNG written by the runtime's writer with Python's zlib and
compares its pixels with a raw file: png_check.py PICTURE.png PIXELS.raw.
Exit 0 when they match, 1 (with the reason) otherwise."""
import struct
import sys
import zlib


def main(png_path, raw_path):
    data = open(png_path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        return 'bad signature'
    pos, idat, width, height, channels = 8, b'', 0, 0, 0
    while pos < len(data):
        (length,) = struct.unpack('>I', data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return 'bad CRC in ' + kind.decode()
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or not channels:
                return 'unexpected IHDR'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    row = width * channels
    if len(raw) != (row + 1) * height:
        return 'raw data of %d bytes' % len(raw)
    pixels = b''
    for y in range(height):
        line = raw[y * (row + 1):(y + 1) * (row + 1)]
        if line[0] != 0:
            return 'filter %d on row %d' % (line[0], y)
        pixels += line[1:]
    if pixels != open(raw_path, 'rb').read():
        return 'pixels differ'
    return None


if __name__ == '__main__':
    why = main(sys.argv[1], sys.argv[2])
    if why:
        print(why)
        sys.exit(1)
