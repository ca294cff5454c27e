/*
 * Draws a job at a chosen scale into a kept target and reads the texture back as packed 6-bit
 * colour and 5-bit alpha, so tests can compare exact pixel values.
 */
#include "render_test.h"

#include <cstdlib>

#include "display/display.h"
#include "display/gl.h"

bool render_gl_open() {
  char const* d = std::getenv("DISPLAY");
  if (!d || !*d) return false;
  // A failed open is kept as well; later calls do not try again.
  static bool ok = [] {
    // Mesa's software renderer takes a thread per core unless told; CTest
    // runs many tests side by side
    setenv("LP_NUM_THREADS", "2", 0);
    return display_open(false);
  }();
  return ok;
}

Pixels pixels_of(u32 tex, int w, int h) {
  Pixels p;
  p.w = w;
  p.h = h;
  if (!tex) return p;
  std::vector<u8> rgba(static_cast<size_t>(w) * h * 4);
  gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::glGetTextureImage(tex, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()), rgba.data());
  p.px.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // GL returns the bottom row first: with h 192, picture row 0 is read from row 191.
      u8 const* c = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
      // Adding 127 rounds to nearest: 128 gives 8191 / 255 = 32.
      auto c6 = [](u32 v) { return (v * 63 + 127) / 255; };
      p.px[static_cast<size_t>(y) * w + x] =
          c6(c[0]) | c6(c[1]) << 6 | c6(c[2]) << 12 | ((c[3] * 31u + 127) / 255) << 18;
    }
  return p;
}

GlTarget& render_test_target(int s) {
  static GlTarget targets[8];
  GlTarget& t = targets[s & 7];
  render_target(t, s);
  return t;
}

Pixels render_at(Render3dJob const& job, int s) {
  GlTarget& t = render_test_target(s);
  return pixels_of(render_draw(job, t), 256 * s, 192 * s);
}

u32 gl_error() {
  u32 first = 0;
  // Reads until no error is left, so none leaks into the next check.
  for (GLenum e; (e = gl::glGetError()) != GL_NO_ERROR;)
    if (!first) first = e;
  return first;
}

std::string pixel_text(u32 p) {
  return std::to_string(p & 63) + "," + std::to_string((p >> 6) & 63) + "," + std::to_string((p >> 12) & 63) +
         " a" + std::to_string((p >> 18) & 31);
}
