// The window's geometry and the host input mapping, as pure functions of
// sizes, positions and key states so that they can be checked without a
// window: where each layout puts the two screens, how big the window is for
// a scale, which DS keys the keyboard holds, where the mouse touches, and
// what the runner's own keys do.
#pragma once

#include "machine/input.h"
#include "machine/nds.h"

// A layout's canvas in DS pixels and each screen's place in it; index 0 is
// the upper screen, 1 the lower. Values outside 1..3 count as 0.
struct LayoutGeometry {
  int cw, ch;
  int sx[2], sy[2];
  bool shown[2];
};
LayoutGeometry layout_geometry(int layout);

// The layout's rectangle in a window of W x H pixels whose top_margin rows
// are reserved above the screens: t window pixels per DS pixel, y down.
struct LayoutRect {
  float x, y, w, h, t;
};
LayoutRect layout_rect(int layout, int W, int H, int top_margin);
// One screen's rectangle (screen 0 upper, 1 lower; only bit 0 counts);
// false when the layout does not show it or the window has no pixels.
bool layout_screen_rect(int layout, int screen, int W, int H, int top_margin, float* x, float* y, float* w,
                        float* h);

// The window's size for the screens at n x (n >= 1): in window units with
// a pixel density d (pixels per unit, 1 when not positive), fitted within
// 95% x 92% of the display's usable bounds (units); px_w, px_h the
// resulting pixel size.
struct WindowSize {
  int w, h;
  int px_w, px_h;
  bool fitted;
};
WindowSize window_size_for(int layout, int n, int top_margin, float density, int bounds_w, int bounds_h);
// The first window: 85% of the desktop height (at least 384; 768 when the
// height is unknown, that is not positive), half as wide.
WindowSize window_first_size(int desktop_h);
// The automatic picture scale for a layout rectangle: t rounded, 1..6.
int picture_scale(float t);

// DS keys held on the keyboard (SDL scancode states); Start is not held
// while either Alt is, Alt+Return being the fullscreen key.
u32 host_keys(bool const* keyboard);

// The mouse as the stylus. The window is wu x wh units and pw x ph pixels;
// the mouse at (mx, my) units. A minimised window (or one without pixels)
// has no screen under the mouse: no touch, x = y = 0.
struct Stylus {
  bool touch;
  i32 x, y;
};
Stylus host_stylus(int layout, int top_margin, float mx, float my, bool left_held, int wu, int wh, int pw,
                   int ph, bool minimised);

// What one key press does for the runner itself.
enum HostKey : int {
  kHostKeyNone = 0,
  kHostKeyQuit,        // Escape
  kHostKeyFullscreen,  // Return with either Alt, or F11
  kHostKeyLayout,      // F9
  kHostKeyShot,        // F12
};
HostKey host_key(int scancode, bool alt_held, bool repeat);
