"""Keys and pointer for a private Xvfb server, through the XTest extension
(libXtst), so that key presses reach a window as they would from a
keyboard."""
import atexit
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import time


class X:
    def __init__(self, display):
        x11 = ctypes.util.find_library("X11") or "libX11.so.6"
        xtst = ctypes.util.find_library("Xtst") or "libXtst.so.6"
        self.x = ctypes.CDLL(x11)
        self.t = ctypes.CDLL(xtst)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        self.t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        # Windows of other programs on the same server come and go while the
        # tree is walked: an error about a window gone is no reason to end
        # (Xlib's default handler exits the process).
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._on_error = handler(lambda display, event: 0)
        self.x.XSetErrorHandler.argtypes = [handler]
        self.x.XSetErrorHandler.restype = ctypes.c_void_p
        self.x.XSetErrorHandler(self._on_error)
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)

    def code(self, name):
        return self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))

    def key(self, *names, hold=0.05):
        """Presses the keys in order, holds them, releases them in reverse."""
        codes = [self.code(n) for n in names]
        for c in codes:
            self.t.XTestFakeKeyEvent(self.d, c, 1, 0)
            self.x.XFlush(self.d)
            time.sleep(0.02)
        time.sleep(hold)
        for c in reversed(codes):
            self.t.XTestFakeKeyEvent(self.d, c, 0, 0)
        self.x.XFlush(self.d)

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x.XFlush(self.d)

    def window_names(self):
        """Names of all windows under the root, depth first."""
        x = self.x
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        names = []

        def walk(w):
            name = ctypes.c_char_p()
            if x.XFetchName(self.d, w, ctypes.byref(name)) and name.value is not None:
                names.append(name.value.decode("utf-8", "replace"))
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
                children = [kids[i] for i in range(n.value)]
                if kids:
                    x.XFree(kids)
                for c in children:
                    walk(c)

        walk(x.XDefaultRootWindow(self.d))
        return names

    def close(self):
        self.x.XCloseDisplay(self.d)


def available():
    """Whether libX11 and libXtst can be loaded."""
    try:
        ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        return True
    except OSError:
        return False


def start_xvfb(width=1280, height=1024):
    """A private Xvfb server; returns (process, display name) or (None, None)."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    r, w = os.pipe()
    p = subprocess.Popen([xvfb, "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                         pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    deadline = time.time() + 10
    while time.time() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
        if number.endswith(b"\n"):
            break
    os.close(r)
    if not number.strip():
        p.kill()
        return None, None
    return p, ":" + number.decode().strip()


def display_for_shots():
    """Points DISPLAY at a private Xvfb, stopped when the check ends, when
    none is set; when neither can be had the check ends as skipped (the
    hidden window of screenshots needs a display)."""
    if os.environ.get("DISPLAY"):
        return
    xvfb, display = start_xvfb()
    if not xvfb:
        print("skipped: no X display (DISPLAY is not set and Xvfb cannot be started); screenshots need one")
        sys.exit(0)
    atexit.register(xvfb.kill)
    os.environ["DISPLAY"] = display
