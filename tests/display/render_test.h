// Helpers of the 3D renderer tests: the display's hidden window for a GL
// context, a job rendered into a target and read back in DS pixel values.
#pragma once

#include <string>
#include <vector>

#include "display/render_gl.h"

// The hidden window of a screenshot-only run, opened once per process;
// false without an X display.
bool render_gl_open();

// A rendered picture, top row first, each pixel r | g << 6 | b << 12 |
// a << 18 (6-bit colour, 5-bit alpha) as the display capture reads it.
struct Pixels {
  int w = 0, h = 0;
  std::vector<u32> px;
  u32 at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + x]; }
};
Pixels pixels_of(u32 tex, int w, int h);

// The job rendered at scale s into a target kept for that scale.
Pixels render_at(Render3dJob const& job, int s);
GlTarget& render_test_target(int s);

// The first GL error since the last call, 0 for none.
u32 gl_error();

// "r,g,b a" of a pixel value, for messages.
std::string pixel_text(u32 p);
