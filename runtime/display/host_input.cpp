/*
 * Turns window sizes, mouse positions and key states into screen rectangles, DS key bits and
 * stylus positions, keeping no state between calls. The geometry starts from a layout's canvas in
 * DS pixels, which one scale and one offset then fit to the window. Drawing rectangles and the
 * stylus go through that same fit, so a touch lands on the DS pixel shown under the mouse.
 */
#include "host_input.h"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>

namespace {

struct KeyMap {
  SDL_Scancode scancode;
  u32 key;
};
constexpr KeyMap kKeyboard[12] = {
    {SDL_SCANCODE_X, kKeyA},          {SDL_SCANCODE_Z, kKeyB},         {SDL_SCANCODE_BACKSPACE, kKeySelect},
    {SDL_SCANCODE_RETURN, kKeyStart}, {SDL_SCANCODE_RIGHT, kKeyRight}, {SDL_SCANCODE_LEFT, kKeyLeft},
    {SDL_SCANCODE_UP, kKeyUp},        {SDL_SCANCODE_DOWN, kKeyDown},   {SDL_SCANCODE_W, kKeyR},
    {SDL_SCANCODE_Q, kKeyL},          {SDL_SCANCODE_S, kKeyX},         {SDL_SCANCODE_A, kKeyY},
};

}  // namespace

LayoutGeometry layout_geometry(int layout) {
  switch (layout) {
    case kLayoutSide:
      return {512, 192, {0, 256}, {0, 0}, {true, true}};
    case kLayoutTop:
      return {256, 192, {0, 0}, {0, 0}, {true, false}};
    case kLayoutBottom:
      return {256, 192, {0, 0}, {0, 0}, {false, true}};
    default:
      return {256, 384, {0, 0}, {0, 192}, {true, true}};
  }
}

LayoutRect layout_rect(int layout, int W, int H, int top_margin) {
  LayoutGeometry g = layout_geometry(layout);
  int margin = std::max(top_margin, 0);
  float a = static_cast<float>(H - margin);
  // Keeps the scale above 0 when the margin takes up the whole height.
  if (a < 1.0f) a = 1.0f;
  // The smaller ratio lets the canvas fit both ways: stacked screens in 1024 x 768 without a
  // margin give min(768 / 384, 1024 / 256) = 2, a 512 x 768 picture starting at x = 256.
  float t = std::min(a / static_cast<float>(g.ch), static_cast<float>(W) / static_cast<float>(g.cw));
  LayoutRect r;
  r.t = t;
  r.w = static_cast<float>(g.cw) * t;
  r.h = static_cast<float>(g.ch) * t;
  r.x = (static_cast<float>(W) - r.w) / 2.0f;
  r.y = (a - r.h) / 2.0f + static_cast<float>(margin);
  return r;
}

bool layout_screen_rect(int layout, int screen, int W, int H, int top_margin, float* x, float* y, float* w,
                        float* h) {
  LayoutGeometry g = layout_geometry(layout);
  int s = screen & 1;
  // On false the four outputs are left untouched.
  if (!g.shown[s] || W <= 0 || H <= 0) return false;
  LayoutRect r = layout_rect(layout, W, H, top_margin);
  *x = r.x + static_cast<float>(g.sx[s]) * r.t;
  *y = r.y + static_cast<float>(g.sy[s]) * r.t;
  *w = 256.0f * r.t;
  *h = 192.0f * r.t;
  return true;
}

WindowSize window_size_for(int layout, int n, int top_margin, float density, int bounds_w, int bounds_h) {
  LayoutGeometry g = layout_geometry(layout);
  double d = density > 0.0f ? density : 1.0;
  double gw = g.cw * n / d;
  double gh = (g.ch * n + std::max(top_margin, 0)) / d;
  // Only ever shrinks, by one factor for both sides. Stacked at n = 4 and density 1 is 1024 x
  // 1536; bounds of 1920 x 1080 give f = 993.6 / 1536, about 0.647, so the window becomes 662 x
  // 993.
  double f = std::min({1.0, bounds_w * 0.95 / gw, bounds_h * 0.92 / gh});
  WindowSize s;
  s.w = static_cast<int>(gw * f);
  s.h = static_cast<int>(gh * f);
  s.px_w = static_cast<int>(gw * f * d);
  s.px_h = static_cast<int>(gh * f * d);
  s.fitted = f < 1.0;
  return s;
}

WindowSize window_first_size(int desktop_h) {
  int h = desktop_h > 0 ? std::max(384, static_cast<int>(desktop_h * 0.85)) : 768;
  return {h / 2, h, h / 2, h, false};
}

int picture_scale(float t) {
  // Halves round up for a positive t, so 2.5 gives 3, while 0.4 rounds to 0 and is raised to 1.
  long s = std::lround(t);
  return static_cast<int>(std::clamp(s, 1L, 6L));
}

u32 host_keys(bool const* keyboard) {
  if (!keyboard) return 0;
  u32 keys = 0;
  for (KeyMap const& k : kKeyboard)
    if (keyboard[k.scancode]) keys |= k.key;
  if (keyboard[SDL_SCANCODE_LALT] || keyboard[SDL_SCANCODE_RALT]) keys &= ~kKeyStart;
  return keys;
}

Stylus host_stylus(int layout, int top_margin, float mx, float my, bool left_held, int wu, int wh, int pw,
                   int ph, bool minimised) {
  Stylus s{false, 0, 0};
  // A minimised window has no pixels: its layout scale would be 0.
  if (minimised || pw <= 0 || ph <= 0) return s;
  LayoutRect r = layout_rect(layout, pw, ph, top_margin);
  if (!(r.t > 0.0f)) return s;
  // Mouse units become pixels first: at 800 units for 1600 pixels, mx = 100 is pixel 200.
  float px = mx * static_cast<float>(pw) / static_cast<float>(std::max(wu, 1));
  float py = my * static_cast<float>(ph) / static_cast<float>(std::max(wh, 1));
  LayoutGeometry g = layout_geometry(layout);
  // Floor, not truncation: half a DS pixel left of the screen must give -1, as 0 would count as a
  // touch.
  double x = std::floor((px - r.x) / r.t - static_cast<float>(g.sx[1]));
  double y = std::floor((py - r.y) / r.t - static_cast<float>(g.sy[1]));
  // far outside the window the numbers stay within i32
  s.x = static_cast<i32>(std::clamp(x, -1e6, 1e6));
  s.y = static_cast<i32>(std::clamp(y, -1e6, 1e6));
  // The position is reported even without a touch, relative to the lower screen.
  s.touch = g.shown[1] && left_held && s.x >= 0 && s.x < 256 && s.y >= 0 && s.y < 192;
  return s;
}

HostKey host_key(int scancode, bool alt_held, bool repeat) {
  // Holding F11 thus toggles once, not at every key repeat.
  if (repeat) return kHostKeyNone;
  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      return kHostKeyQuit;
    case SDL_SCANCODE_RETURN:
      return alt_held ? kHostKeyFullscreen : kHostKeyNone;
    case SDL_SCANCODE_F11:
      return kHostKeyFullscreen;
    case SDL_SCANCODE_F9:
      return kHostKeyLayout;
    case SDL_SCANCODE_F12:
      return kHostKeyShot;
    default:
      return kHostKeyNone;
  }
}
