"""PNG pictures of the end-to-end checks: reading and writing them, their
pixel hash, difference pictures, the comparison of a 3D picture with its
golden, and the names of the GL renderer the goldens were made with."""
import ctypes
import ctypes.util
import hashlib
import os
import struct
import zlib

# The checked-in goldens of the end-to-end checks.
GOLDEN_DIR = os.path.join(os.path.abspath(os.environ.get("STAGEHAND_SOURCE_DIR",
                                                         os.path.join(os.path.dirname(__file__), "..", ".."))),
                          "tests", "e2e", "golden")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def load_png(path):
    """(width, height, RGB bytes) of an 8-bit RGB or RGBA PNG without
    interlace, every row filter undone."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, w, h, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or not channels or interlace:
                raise ValueError(f"{path}: not 8-bit RGB or RGBA without interlace")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * channels
    prev = bytearray(stride)
    rgb = bytearray()
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            c = prev[i - channels] if i >= channels else 0
            line[i] = (line[i] + (0, a, prev[i], (a + prev[i]) // 2, paeth(a, prev[i], c))[kind]) & 255
        for x in range(w):
            rgb += line[x * channels:x * channels + 3]
        prev = line
    return w, h, bytes(rgb)


def png_bytes(w, h, pixels, channels=3):
    """An 8-bit RGB (channels 3) or RGBA (4) PNG of the pixels, compressed."""
    stride = w * channels
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    colour = {3: 2, 4: 6}[channels]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_size(path):
    """(width, height) from a PNG's header."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


def save_png(path, w, h, rgb):
    """An RGB PNG of the pixels, compressed (as the scene goldens are)."""
    with open(path, "wb") as f:
        f.write(png_bytes(w, h, rgb))


def pixel_hash(picture):
    w, h, rgb = picture
    return hashlib.sha256(struct.pack("<II", w, h) + rgb).hexdigest()


def write_diff(path, got, want):
    """Unchanged pixels dimmed to grey, changed ones bright red."""
    w, h, a = got
    b = want[2] if want[:2] == got[:2] else b""
    out = bytearray()
    for i in range(0, len(a), 3):
        if a[i:i + 3] == b[i:i + 3]:
            grey = sum(a[i:i + 3]) // 12
            out += bytes((grey, grey, grey))
        else:
            out += b"\xff\0\0"
    save_png(path, w, h, bytes(out))


def within_tolerance(got, want):
    """None when another renderer's picture is close enough to the golden
    (at most 0.5 % of the pixels more than 2 off in a channel, a mean
    difference of at most 1.0), else what is off."""
    if got[:2] != want[:2]:
        return f"{got[0]} x {got[1]}, the golden {want[0]} x {want[1]}"
    a, b = got[2], want[2]
    pixels = len(a) // 3
    far = sum(1 for i in range(0, len(a), 3) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 2)
    mean = sum(abs(x - y) for x, y in zip(a, b)) / len(a)
    if far * 200 <= pixels and mean <= 1.0:
        return None
    return f"{far} pixels more than 2 off, mean difference {mean:.3f}"


def gl_strings():
    """'GL_RENDERER ...\\nGL_VERSION ...\\n' of an OpenGL 4.5 core context
    made as the display makes it (SDL, a hidden window), or None."""
    sdl = ctypes.util.find_library("SDL2-2.0") or "libSDL2-2.0.so.0"
    try:
        s = ctypes.CDLL(sdl)
    except OSError:
        return None
    s.SDL_CreateWindow.restype = ctypes.c_void_p
    s.SDL_CreateWindow.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 4 + [ctypes.c_uint32]
    s.SDL_GL_CreateContext.restype = ctypes.c_void_p
    s.SDL_GL_CreateContext.argtypes = [ctypes.c_void_p]
    s.SDL_GL_GetProcAddress.restype = ctypes.c_void_p
    s.SDL_GL_GetProcAddress.argtypes = [ctypes.c_char_p]
    if s.SDL_Init(0x20) != 0:  # video
        return None
    try:
        for attr, value in ((17, 4), (18, 5), (21, 1)):  # major, minor, core profile
            s.SDL_GL_SetAttribute(attr, value)
        win = s.SDL_CreateWindow(b"gl", 0, 0, 16, 16, 0x2 | 0x8)  # OpenGL, hidden
        if not win or not s.SDL_GL_CreateContext(win):
            return None
        get = ctypes.CFUNCTYPE(ctypes.c_char_p, ctypes.c_uint)(s.SDL_GL_GetProcAddress(b"glGetString"))
        return f"GL_RENDERER {get(0x1F01).decode()}\nGL_VERSION {get(0x1F02).decode()}\n"
    finally:
        s.SDL_Quit()


def renderer_file(path):
    """A renderer file without its comment lines."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return "".join(line for line in f if line.strip() and not line.startswith("#"))


def golden_update():
    """Whether STAGEHAND_UPDATE_GOLDENS asks for the goldens to be rewritten."""
    update = os.environ.get("STAGEHAND_UPDATE_GOLDENS", "")
    return bool(update) and update != "0"


def golden_mismatch(got, golden, exact, diff_path):
    """None when the picture equals its golden file (exactly, or on another
    renderer than the golden's, within a tolerance); else what is off, with
    a difference picture written to diff_path."""
    if not os.path.exists(golden):
        return f"no golden {golden} (STAGEHAND_UPDATE_GOLDENS=1 writes it)"
    want = load_png(golden)
    if pixel_hash(got) == pixel_hash(want):
        return None
    write_diff(diff_path, got, want)
    if exact:
        return f"differs from {golden} on its renderer; see {diff_path}"
    why = within_tolerance(got, want)
    return None if why is None else f"on another renderer than {golden}'s: {why}; see {diff_path}"
