"""Pictures and archives of the osu! skins the skin checks make: PNGs drawn
here and .osk files (ZIP archives) of them."""
import io
import math
import zipfile

from pictures import png_bytes


def picture(w, h, colour_at):
    """A w x h RGBA PNG: opaque colour_at(x, y) at each pixel centre, clear
    where it gives None."""
    px = bytearray(4 * w * h)
    for y in range(h):
        for x in range(w):
            c = colour_at(x + 0.5, y + 0.5)
            if c:
                px[4 * (y * w + x):4 * (y * w + x) + 4] = bytes(c) + b"\xff"
    return png_bytes(w, h, bytes(px), 4)


def disc(w, outer, inner=0.0, colour=(255, 255, 255)):
    """A hard-edged opaque disc (or ring) centred in a w x w RGBA PNG."""
    return picture(w, w, lambda x, y: colour if inner <= math.hypot(x - w / 2, y - w / 2) <= outer else None)


def solid(w, h, colour=(255, 255, 255), alpha=255):
    return png_bytes(w, h, (bytes(colour) + bytes([alpha])) * (w * h), 4)


def osk(files, top=""):
    """A deflated ZIP archive of the (name, bytes) files, each under top."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            z.writestr(top + name, data)
    return buf.getvalue()
