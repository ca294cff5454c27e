// The window's geometry and the host input mapping: layout rectangles,
// window sizes for each layout and scale, the mouse as the stylus in every
// layout, the keyboard's DS keys and the runner's own keys.
#include "display/host_input.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row asks for a whole-number scale and gives the size expected in window units and in
// pixels. Stacked at 2x is 2 * 256 by 2 * 384 = 512 x 768; the side layout doubles the width
// instead, so 3x is 1536 x 576.
TEST(HostInput, WindowSizesForLayoutsAndScales) {
  struct Case {
    int layout, n, margin;
    // Pixels per window unit. At 2.0 the 512 x 768 pixels of a 2x stacked picture need a window of
    // just 256 x 384 units, so the two sizes below differ.
    float density;
    int bw, bh;
    int w, h, px_w, px_h;
    // True when the requested scale was too big for the usable area bw x bh and the window was
    // shrunk. For 6x stacked the height binds: 0.92 * 1040 = 956.8, kept as 956, and the width is
    // 956.8 * 1536 / 2304 = 637.9, kept as 637; fractions are dropped, not rounded.
    bool fitted;
  };
  Case const cases[] = {
      {kLayoutStacked, 1, 0, 1.0f, 1920, 1040, 256, 384, 256, 384, false},
      {kLayoutStacked, 2, 0, 1.0f, 1920, 1040, 512, 768, 512, 768, false},
      {kLayoutSide, 3, 0, 1.0f, 1920, 1040, 1536, 576, 1536, 576, false},
      {kLayoutTop, 4, 0, 1.0f, 1920, 1040, 1024, 768, 1024, 768, false},
      {kLayoutBottom, 2, 0, 1.0f, 1920, 1040, 512, 384, 512, 384, false},
      {kLayoutStacked, 2, 19, 1.0f, 1920, 1040, 512, 787, 512, 787, false},  // the menu bar's rows
      {kLayoutStacked, 2, 0, 2.0f, 1920, 1040, 256, 384, 512, 768, false},   // high pixel density
      {kLayoutStacked, 2, 0, 0.0f, 1920, 1040, 512, 768, 512, 768, false},   // unknown density counts as 1
      {7, 1, 0, 1.0f, 1920, 1040, 256, 384, 256, 384, false},                // out of range: stacked
      // 6x stacked (2,304 rows) on a 1920 x 1040 usable area: 92% of its
      // height, proportions kept
      {kLayoutStacked, 6, 0, 1.0f, 1920, 1040, 637, 956, 637, 956, true},
      {kLayoutSide, 6, 0, 1.0f, 1280, 720, 1216, 456, 1216, 456, true},  // 95% of the width
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " at " << c.n << "x, margin " << c.margin
                                    << ", density " << c.density);
    WindowSize s = window_size_for(c.layout, c.n, c.margin, c.density, c.bw, c.bh);
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.px_w, c.px_w);
    EXPECT_EQ(s.px_h, c.px_h);
    EXPECT_EQ(s.fitted, c.fitted);
  }
  // the first window: 85% of the desktop's height, at least 384, half as wide
  EXPECT_EQ(window_first_size(1080).h, 918);
  EXPECT_EQ(window_first_size(1080).w, 459);
  // 85% of 400 is 340, less than the two screens' 384 rows at 1x, so the minimum applies.
  EXPECT_EQ(window_first_size(400).h, 384);
  // A desktop height of 0 gets a default of 384 x 768, not the minimum that 85% of 0 would lead
  // to.
  EXPECT_EQ(window_first_size(0).h, 768);
  EXPECT_EQ(window_first_size(0).w, 384);
}

// The picture takes the largest scale that fits below the margin and is centred in what is left
// over. Side by side in 1024 x 500, the width allows 1024 / 512 = 2, so the rows used are 384 and
// the top border is (500 - 384) / 2 = 58.
TEST(HostInput, ScreenRectanglesFollowTheLayout) {
  struct Case {
    int layout, W, H, margin, screen;
    bool shown;
    float x, y, w, h;
  };
  Case const cases[] = {
      {kLayoutStacked, 512, 788, 20, 0, true, 0, 20, 512, 384},
      {kLayoutStacked, 512, 788, 20, 1, true, 0, 404, 512, 384},
      {kLayoutStacked, 512, 788, 20, 3, true, 0, 404, 512, 384},  // only bit 0 counts
      {kLayoutSide, 1024, 500, 0, 0, true, 0, 58, 512, 384},
      {kLayoutSide, 1024, 500, 0, 1, true, 512, 58, 512, 384},
      {kLayoutTop, 600, 384, 0, 0, true, 44, 0, 512, 384},
      {kLayoutTop, 600, 384, 0, 1, false, 0, 0, 0, 0},
      {kLayoutBottom, 600, 384, 0, 0, false, 0, 0, 0, 0},
      {kLayoutBottom, 600, 384, 0, 1, true, 44, 0, 512, 384},
      {kLayoutStacked, 0, 0, 0, 1, false, 0, 0, 0, 0},  // minimised: no pixels
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " screen " << c.screen << " in " << c.W << "x"
                                    << c.H);
    // Starts at -1 because 0 is a valid expected position: an output that was never written then
    // fails the comparison.
    float x = -1, y = -1, w = -1, h = -1;
    ASSERT_EQ(layout_screen_rect(c.layout, c.screen, c.W, c.H, c.margin, &x, &y, &w, &h), c.shown);
    // The zeros in the rows of hidden screens are fillers; the rectangle is not checked when the
    // call returns false.
    if (!c.shown) continue;
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(w, c.w);
    EXPECT_FLOAT_EQ(h, c.h);
  }
  // Rounds to the nearest whole scale, a half going up, then keeps the result within 1 to 6: 0.3
  // would round to 0 and becomes 1, 9.0 becomes 6.
  EXPECT_EQ(picture_scale(2.4f), 2);
  EXPECT_EQ(picture_scale(2.5f), 3);
  EXPECT_EQ(picture_scale(0.3f), 1);
  EXPECT_EQ(picture_scale(9.0f), 6);
}

TEST(HostInput, MouseToStylusInEveryLayout) {
  struct Case {
    char const* what;
    int layout, margin;
    // Window size in units, then in pixels. The mouse comes in units and the margin in pixels:
    // with 256 x 394 units on 512 x 788 pixels, a mouse y of 202 is pixel 404, and 404 - 20 - 384
    // = 0 is the lower screen's first row.
    int wu, wh, pw, ph;
    float mx, my;
    bool held, minimised;
    bool touch;
    // Position in DS pixels, expected even without a touch, so it may lie outside 0..255 and
    // 0..191. It must be rounded down, not towards zero: one pixel above the lower screen at 2x is
    // -0.5, which has to give -1, as 0 would count as the first row.
    int x, y;
  };
  Case const cases[] = {
      {"stacked, lower screen's first pixel", kLayoutStacked, 0, 512, 768, 512, 768, 0, 384, true, false,
       true, 0, 0},
      {"stacked, lower screen's last pixel", kLayoutStacked, 0, 512, 768, 512, 768, 511, 767, true, false,
       true, 255, 191},
      {"stacked, centre", kLayoutStacked, 0, 512, 768, 512, 768, 256, 576, true, false, true, 128, 96},
      {"stacked, upper screen's last row", kLayoutStacked, 0, 512, 768, 512, 768, 100, 383, true, false,
       false, 50, -1},
      {"stacked, button up", kLayoutStacked, 0, 512, 768, 512, 768, 256, 576, false, false, false, 128, 96},
      {"stacked under a menu bar", kLayoutStacked, 20, 512, 788, 512, 788, 256, 404, true, false, true, 128,
       0},
      {"stacked, two pixels a unit", kLayoutStacked, 20, 256, 394, 512, 788, 128, 202, true, false, true, 128,
       0},
      {"side, lower screen's first pixel", kLayoutSide, 0, 1024, 384, 1024, 384, 512, 0, true, false, true, 0,
       0},
      {"side, lower screen's last pixel", kLayoutSide, 0, 1024, 384, 1024, 384, 1023, 383, true, false, true,
       255, 191},
      {"side, upper screen", kLayoutSide, 0, 1024, 384, 1024, 384, 511, 100, true, false, false, -1, 50},
      {"upper alone never touches", kLayoutTop, 0, 512, 384, 512, 384, 256, 192, true, false, false, 128, 96},
      {"lower alone, first pixel", kLayoutBottom, 0, 600, 384, 600, 384, 44, 0, true, false, true, 0, 0},
      {"lower alone, last column", kLayoutBottom, 0, 600, 384, 600, 384, 555, 383, true, false, true, 255,
       191},
      {"lower alone, one pixel right of it", kLayoutBottom, 0, 600, 384, 600, 384, 556, 100, true, false,
       false, 256, 50},
      {"lower alone, left border", kLayoutBottom, 0, 600, 384, 600, 384, 43, 100, true, false, false, -1, 50},
      // a minimised window has no pixels (its scale would be 0)
      {"minimised", kLayoutStacked, 0, 512, 768, 0, 0, 256, 576, true, true, false, 0, 0},
      {"minimised, size kept", kLayoutStacked, 0, 512, 768, 512, 768, 256, 576, true, true, false, 0, 0},
      {"no pixels", kLayoutSide, 0, 0, 0, 0, 0, 10, 10, true, false, false, 0, 0},
      {"one and a half pixels a unit", kLayoutStacked, 0, 200, 300, 300, 450, 100, 225, true, false, true,
       128, 96},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // The scale need not be whole. In the last row the mouse is at pixel (150, 337.5), the scale
    // is 300 / 256 = 1.171875 and the lower screen starts at pixel row 225, so x is 150 / 1.171875
    // = 128 and y is 112.5 / 1.171875 = 96.
    Stylus s = host_stylus(c.layout, c.margin, c.mx, c.my, c.held, c.wu, c.wh, c.pw, c.ph, c.minimised);
    EXPECT_EQ(s.touch, c.touch);
    EXPECT_EQ(s.x, c.x);
    EXPECT_EQ(s.y, c.y);
  }
}

TEST(HostInput, KeyboardMap) {
  struct Case {
    std::vector<int> held;
    // The expected bits of all held keys together. Alt takes away just the Return key's bit: X
    // held along with Alt and Return still gives kKeyA.
    u32 keys;
  };
  Case const cases[] = {
      {{SDL_SCANCODE_X}, kKeyA},
      {{SDL_SCANCODE_Z}, kKeyB},
      {{SDL_SCANCODE_BACKSPACE}, kKeySelect},
      {{SDL_SCANCODE_RETURN}, kKeyStart},
      {{SDL_SCANCODE_RIGHT}, kKeyRight},
      {{SDL_SCANCODE_LEFT}, kKeyLeft},
      {{SDL_SCANCODE_UP}, kKeyUp},
      {{SDL_SCANCODE_DOWN}, kKeyDown},
      {{SDL_SCANCODE_W}, kKeyR},
      {{SDL_SCANCODE_Q}, kKeyL},
      {{SDL_SCANCODE_S}, kKeyX},
      {{SDL_SCANCODE_A}, kKeyY},
      {{SDL_SCANCODE_X, SDL_SCANCODE_UP, SDL_SCANCODE_W}, kKeyA | kKeyUp | kKeyR},
      {{SDL_SCANCODE_RETURN, SDL_SCANCODE_LALT}, 0},  // Alt+Return is the fullscreen key
      {{SDL_SCANCODE_RETURN, SDL_SCANCODE_RALT, SDL_SCANCODE_X}, kKeyA},
      {{SDL_SCANCODE_F12, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_B}, 0},
  };
  for (Case const& c : cases) {
    // Indexed by scancode and cleared for each row, so that keys held in one row do not leak into
    // the next.
    bool kb[SDL_NUM_SCANCODES] = {};
    for (int k : c.held) kb[k] = true;
    // The message reads the first held key, so a row needs at least one; the case without a key
    // state is checked after the loop.
    EXPECT_EQ(host_keys(kb), c.keys) << "first key " << c.held[0];
  }
  EXPECT_EQ(host_keys(nullptr), 0u);
}

// Unlike the key map above, which reads the state of the whole keyboard, this takes a single key
// press with its Alt and repeat flags. Alt turns Return into the fullscreen key but gives X no
// action.
TEST(HostInput, RunnerKeys) {
  struct Case {
    int scancode;
    bool alt, repeat;
    HostKey action;
  };
  Case const cases[] = {
      {SDL_SCANCODE_ESCAPE, false, false, kHostKeyQuit},
      {SDL_SCANCODE_RETURN, true, false, kHostKeyFullscreen},
      {SDL_SCANCODE_RETURN, false, false, kHostKeyNone},  // Start, through the key state
      {SDL_SCANCODE_F11, false, false, kHostKeyFullscreen},
      {SDL_SCANCODE_F9, false, false, kHostKeyLayout},
      {SDL_SCANCODE_F12, false, false, kHostKeyShot},
      {SDL_SCANCODE_F12, false, true, kHostKeyNone},  // key repeats do nothing
      {SDL_SCANCODE_ESCAPE, false, true, kHostKeyNone},
      {SDL_SCANCODE_X, true, false, kHostKeyNone},
  };
  for (Case const& c : cases)
    EXPECT_EQ(host_key(c.scancode, c.alt, c.repeat), c.action) << c.scancode << " alt " << c.alt;
}

}  // namespace
