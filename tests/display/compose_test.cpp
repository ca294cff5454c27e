// The compose and output passes on the GPU (Mesa's llvmpipe under Xvfb in
// CI), read back with glReadPixels: the compose pass against the CPU's
// gpu2d_compose to the bit, the sharp filter at whole scales to exact
// blocks, and the other filters against a CPU model of the output shader.
#include "display/compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "display/display.h"
#include "display/gl.h"
#include "display/host_input.h"
#include "video/gpu2d.h"

namespace {

// Largest difference, of 255, allowed between a filter on the GPU and the
// CPU model: the GPU's linear sampling keeps 8 fractional bits.
constexpr int kFilterTolerance = 2;

class Compose : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    // Mesa's software renderer takes a thread per core unless told; CTest
    // runs many tests side by side
    setenv("LP_NUM_THREADS", "2", 0);
    ok_ = display_open(false) && compose_init();
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: no OpenGL";
    ASSERT_TRUE(ok_) << "no OpenGL 4.5 context or the programs do not build";
  }
  static bool ok_;
};
bool Compose::ok_ = false;

std::vector<u8> read_rgba(u32 fbo, int w, int h) {
  std::vector<u8> px(static_cast<size_t>(w) * h * 4);
  gl::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl::glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// Output words as the engines make them: factors 0..16, modes 0..3.
void random_words(std::mt19937& rng, std::vector<u32>& words) {
  words.resize(256 * 384 * 2);
  auto r = [&](u32 n) { return static_cast<u32>(rng() % n); };
  for (size_t i = 0; i < words.size(); i += 2) {
    words[i] = r(1u << 18) | r(4) << 24 | r(2) << 26;
    words[i + 1] = r(17) | r(17) << 8 | r(17) << 16 | r(4) << 21 | r(4) << 24 | r(17) << 26;
  }
}

// The 3D picture: RGBA bytes, rows bottom first; a quarter of it clear.
std::vector<u8> random_3d(std::mt19937& rng, int w, int h) {
  std::vector<u8> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    for (int c = 0; c < 4; ++c) px[i + c] = static_cast<u8>(rng());
    if (rng() % 4 == 0) px[i + 3] = 0;
  }
  return px;
}

u32 ds_pixel(u8 const* rgba) {
  auto c6 = [](u32 v) { return (v * 63 + 127) / 255; };
  return c6(rgba[0]) | c6(rgba[1]) << 6 | c6(rgba[2]) << 12 | ((rgba[3] * 31u + 127) / 255) << 18;
}

// Also with no word of engine A asking for the 3D, which the pass composes
// at the DS's size and repeats in blocks.
TEST_F(Compose, MatchesGpu2dComposeToTheBit) {
  std::mt19937 rng(1234);
  std::vector<u32> words;
  struct Case {
    int s;
    bool no3d;
  };
  for (Case c : {Case{1, false}, Case{2, false}, Case{2, true}, Case{3, true}}) {
    int s = c.s;
    for (bool atop : {true, false}) {
      SCOPED_TRACE(testing::Message() << "scale " << s << (atop ? ", engine A on top" : ", engine B on top")
                                      << (c.no3d ? ", no 3D asked for" : ""));
      random_words(rng, words);
      if (c.no3d)
        for (size_t i = atop ? 0 : words.size() / 2, n = i + words.size() / 2; i < n; i += 2)
          words[i] &= ~(3u << 24);
      std::vector<u8> p3 = random_3d(rng, 256 * s, 192 * s);
      u32 tex3d = gl::new_texture(GL_RGBA8, 256 * s, 192 * s, GL_NEAREST);
      gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      gl::glTextureSubImage2D(tex3d, 0, 0, 0, 256 * s, 192 * s, GL_RGBA, GL_UNSIGNED_BYTE, p3.data());
      compose_upload(words.data());
      compose_draw(s, atop, DisplayFx{}, tex3d);
      PicTarget const& pic = compose_pic_target(s);
      std::vector<u8> got = read_rgba(pic.fbo, 256 * s, 384 * s);
      gl::glDeleteTextures(1, &tex3d);

      int bad = 0;
      for (int Y = 0; Y < 384 * s && bad < 5; ++Y)
        for (int X = 0; X < 256 * s && bad < 5; ++X) {
          int x = X / s, y = Y / s;
          bool upper = y < 192;
          bool engine_a = upper == atop;
          int sy = Y - (upper ? 0 : 192 * s);
          u32 p3d = engine_a ? ds_pixel(&p3[(static_cast<size_t>(192 * s - 1 - sy) * 256 * s + X) * 4]) : 0;
          u32 const* w = &words[(static_cast<size_t>(y) * 256 + x) * 2];
          u32 want = gpu2d_compose(w, p3d);
          u8 const* g = &got[(static_cast<size_t>(384 * s - 1 - Y) * 256 * s + X) * 4];
          u32 have = static_cast<u32>(g[0]) << 16 | g[1] << 8 | g[2];
          if (have != want || g[3] != 255) {
            ++bad;
            ADD_FAILURE() << "picture pixel (" << X << ", " << Y << "): words " << std::hex << w[0] << " "
                          << w[1] << " 3D " << p3d << ": GPU " << have << ", CPU " << want;
          }
        }
    }
  }
}

TEST_F(Compose, TheLightFallsOnEngineAUnderThe3dOnly) {
  // Mode 1 with a clear 3D pixel everywhere, except mode 0 on the left half.
  std::vector<u32> words(256 * 384 * 2);
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 256; ++x) words[(y * 256 + x) * 2] = x < 128 ? 0 : 1u << 24;
  compose_upload(words.data());
  auto draw = [&](DisplayFx const& fx) {
    compose_draw(1, true, fx, 0);
    return read_rgba(compose_pic_target(1).fbo, 256, 384);
  };
  std::vector<u8> none = draw(DisplayFx{});
  DisplayFx fire;
  fire.kind = 2;
  fire.time = 1.5f;
  fire.heat = 1.0f;
  fire.flash = 1.0f;
  fire.pulse = 1.0f;
  DisplayFx dark = fire;
  dark.level = 0.0f;
  EXPECT_EQ(draw(dark), none) << "level 0 adds nothing";
  DisplayFx other = fire;
  other.level = 1.0f;
  other.kind = 3;
  EXPECT_EQ(draw(other), none) << "only kind 2 draws";
  fire.level = 1.0f;
  std::vector<u8> lit = draw(fire);
  // rows bottom first: rows 192..383 are the upper screen (engine A)
  int lit_px = 0;
  for (int row = 0; row < 384; ++row)
    for (int x = 0; x < 256; ++x) {
      size_t i = (static_cast<size_t>(row) * 256 + x) * 4;
      bool differs = lit[i] != none[i] || lit[i + 1] != none[i + 1] || lit[i + 2] != none[i + 2];
      if (row < 192 || x < 128)
        ASSERT_FALSE(differs) << "lit outside engine A's mode-1 pixels at row " << row << " x " << x;
      else if (differs)
        ++lit_px;
    }
  EXPECT_GT(lit_px, 128 * 40);  // the flames rise from the bottom of the screen
  // without combo heat or a hit the flames stay low: the bottom row of
  // engine A's screen burns, its top row does not
  fire.heat = 0.0f;
  fire.flash = 0.0f;
  lit = draw(fire);
  size_t bottom = (static_cast<size_t>(192) * 256 + 200) * 4,
         top = (static_cast<size_t>(383) * 256 + 200) * 4;
  EXPECT_GT(lit[bottom], 100);
  EXPECT_EQ(lit[top], 0);
}

// ---- the output pass ----

struct Window {
  u32 tex = 0, fbo = 0;
  int w, h;
  Window(int w_, int h_) : w(w_), h(h_) {
    tex = gl::new_texture(GL_RGBA8, w, h, GL_NEAREST);
    gl::glCreateFramebuffers(1, &fbo);
    gl::glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, tex, 0);
  }
  ~Window() {
    gl::glDeleteFramebuffers(1, &fbo);
    gl::glDeleteTextures(1, &tex);
  }
};

// A random picture at scale s in the picture target; rows bottom first.
std::vector<u8> random_picture(std::mt19937& rng, int s) {
  std::vector<u8> px(static_cast<size_t>(256 * s) * 384 * s * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<u8>(rng());
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  PicTarget const& pic = compose_pic_target(s);
  gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::glTextureSubImage2D(pic.tex, 0, 0, 0, 256 * s, 384 * s, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

std::vector<u8> output(Window const& win, int layout, int s, int filter) {
  LayoutRect r = layout_rect(layout, win.w, win.h, 0);
  compose_output(win.fbo, win.w, win.h, layout, r.x, r.y, r.w, r.h, s, filter, compose_pic_target(s).tex);
  return read_rgba(win.fbo, win.w, win.h);
}

// The output shader on the CPU, in double precision, with the texture's
// linear filtering and clamping to the edge.
struct Model {
  std::vector<u8> const& pic;
  int s, tw, th;
  double base = 0;

  std::array<double, 3> texel(int x, int y) const {
    x = std::clamp(x, 0, tw - 1);
    y = std::clamp(y, 0, th - 1);
    u8 const* p = &pic[(static_cast<size_t>(y) * tw + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
  }
  std::array<double, 3> sample(double tx, double ty) const {
    double u = tx - 0.5, v = ty - 0.5;
    int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
    double a = u - i, b = v - j;
    std::array<double, 3> out{};
    auto t00 = texel(i, j), t10 = texel(i + 1, j), t01 = texel(i, j + 1), t11 = texel(i + 1, j + 1);
    for (int c = 0; c < 3; ++c)
      out[c] = (t00[c] * (1 - a) + t10[c] * a) * (1 - b) + (t01[c] * (1 - a) + t11[c] * a) * b;
    return out;
  }
  std::array<double, 3> tap(double ax, double ay) const {
    ax = std::clamp(ax, 0.0, 255.0);
    ay = std::clamp(ay, 0.0, 191.0);
    return sample((ax + 0.5) * s, base + (192.0 - (ay + 0.5)) * s);
  }
  static std::array<double, 4> weights(int filter, double x) {
    double x2 = x * x, x3 = x2 * x;
    if (filter == 2)
      return {-0.5 * x3 + x2 - 0.5 * x, 1.5 * x3 - 2.5 * x2 + 1.0, -1.5 * x3 + 2.0 * x2 + 0.5 * x,
              0.5 * x3 - 0.5 * x2};
    double u = 1 - x;
    return {u * u * u / 6, (3 * x3 - 6 * x2 + 4) / 6, (-3 * x3 + 3 * x2 + 3 * x + 1) / 6, x3 / 6};
  }

  // One window pixel at (fx, fy), y up, as the shader computes it; black
  // outside the screens.
  std::array<double, 3> pixel(double fx, double fy, int W, int H, int layout, int filter) {
    LayoutRect r = layout_rect(layout, W, H, 0);
    LayoutGeometry g = layout_geometry(layout);
    double vx = r.x, vy = H - r.y - r.h, vw = r.w, vh = r.h;
    double rx = (fx - vx) / vw, ry = (fy - vy) / vh;
    if (rx < 0 || ry < 0 || rx >= 1 || ry >= 1) return {0, 0, 0};
    double cx = rx * g.cw, cy = (1 - ry) * g.ch;
    int screen = -1;
    for (int sc = 0; sc < 2 && screen < 0; ++sc)
      if (g.shown[sc] && cx >= g.sx[sc] && cy >= g.sy[sc] && cx < g.sx[sc] + 256 && cy < g.sy[sc] + 192)
        screen = sc;
    if (screen < 0) return {0, 0, 0};
    base = screen == 0 ? 192.0 * s : 0.0;
    double lx = cx - g.sx[screen], ly = cy - g.sy[screen];
    double tx = lx * s, ty = base + (192.0 - ly) * s;
    double kx = (vw / g.cw) / s, ky = (vh / g.ch) / s;
    double lox = 0.5, loy = base + 0.5, hix = 256.0 * s - 0.5, hiy = base + 192.0 * s - 0.5;
    std::array<double, 3> out{};
    if (filter > 0 && kx * s > 1.0) {
      double qx = lx - 0.5, qy = ly - 0.5;
      double ix = std::floor(qx), iy = std::floor(qy);
      double ax = qx - ix, ay = qy - iy;
      if (filter == 1) {
        auto a = tap(ix, iy), b = tap(ix + 1, iy), c = tap(ix, iy + 1), d = tap(ix + 1, iy + 1);
        for (int n = 0; n < 3; ++n)
          out[n] = (a[n] * (1 - ax) + b[n] * ax) * (1 - ay) + (c[n] * (1 - ax) + d[n] * ax) * ay;
      } else {
        auto wx = weights(filter, ax), wy = weights(filter, ay);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            auto t = tap(ix + x - 1, iy + y - 1);
            for (int n = 0; n < 3; ++n) out[n] += wy[y] * wx[x] * t[n];
          }
        for (double& v : out) v = std::clamp(v, 0.0, 1.0);
      }
    } else if (kx >= 1.0) {
      auto sharp = [](double t, double k) {
        double m = std::max(std::floor(k), 1.0);
        double g = t - std::floor(t) - 0.5;
        double r = 0.5 - 0.5 / m;
        return std::floor(t) + (g - std::clamp(g, -r, r)) * m + 0.5;
      };
      out = sample(std::clamp(sharp(tx, kx), lox, hix), std::clamp(sharp(ty, ky), loy, hiy));
    } else {
      int n = std::min(static_cast<int>(std::ceil(1.0 / kx)), 8);
      double footx = 1 / kx, footy = 1 / ky;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          auto t = sample(std::clamp(tx - 0.5 * footx + (x + 0.5) * footx / n, lox, hix),
                          std::clamp(ty - 0.5 * footy + (y + 0.5) * footy / n, loy, hiy));
          for (int c = 0; c < 3; ++c) out[c] += t[c] / (n * n);
        }
    }
    return out;
  }
};

TEST_F(Compose, SharpAtWholeScalesGivesExactBlocks) {
  std::mt19937 rng(99);
  struct Case {
    int layout, s, W, H;
  };
  // window scale 2: picture scale 1 (2 x 2 blocks of one texel) and 2 (one
  // texel a pixel); the upper and the lower screen alone; side by side
  Case const cases[] = {{kLayoutStacked, 1, 512, 768}, {kLayoutStacked, 2, 512, 768},
                        {kLayoutSide, 1, 1024, 384},   {kLayoutTop, 1, 512, 384},
                        {kLayoutBottom, 1, 512, 384},  {kLayoutStacked, 1, 768, 1152}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", picture at " << c.s << "x, window " << c.W
                                    << "x" << c.H);
    std::vector<u8> pic = random_picture(rng, c.s);
    Window win(c.W, c.H);
    std::vector<u8> got = output(win, c.layout, c.s, 0);
    LayoutGeometry g = layout_geometry(c.layout);
    int t = c.W / g.cw;  // window pixels per DS pixel
    int bad = 0;
    for (int row = 0; row < c.H && bad < 5; ++row)
      for (int col = 0; col < c.W && bad < 5; ++col) {
        // the DS pixel under this window pixel, y down
        int cx = col / t, cy = (c.H - 1 - row) / t;
        int sc =
            g.shown[0] && cx >= g.sx[0] && cx < g.sx[0] + 256 && cy >= g.sy[0] && cy < g.sy[0] + 192 ? 0 : 1;
        int lx = cx - g.sx[sc], ly = cy - g.sy[sc];
        // the picture texel: at scale s the window pixel's own texel
        int sub = t / c.s;
        int tx = (lx * c.s) + (col % t) / sub;
        int ty = (sc == 0 ? 192 * c.s : 0) + (191 - ly) * c.s + (row % t) / sub;
        u8 const* want = &pic[(static_cast<size_t>(ty) * 256 * c.s + tx) * 4];
        u8 const* have = &got[(static_cast<size_t>(row) * c.W + col) * 4];
        if (want[0] != have[0] || want[1] != have[1] || want[2] != have[2]) {
          ++bad;
          ADD_FAILURE() << "window pixel (" << col << ", " << row << ") is not its texel (" << tx << ", "
                        << ty << ")";
        }
      }
  }
}

// A picture without engine A's 3D is composed at the DS's size; the filters
// then read that one, and the picture itself is filled only when read. The
// window must be the one the same picture, drawn into the target by anyone
// else, gives.
TEST_F(Compose, FiltersOnAPictureInBlocksAreThoseOnThePicture) {
  std::mt19937 rng(4321);
  std::vector<u32> words;
  random_words(rng, words);
  for (size_t i = 0; i < words.size() / 2; i += 2) words[i] &= ~(3u << 24);
  compose_upload(words.data());
  struct Case {
    int s, W, H;
  };
  // the last ones smaller than the picture: the mean's samples straddle
  // blocks at 2, 3 and 4 samples a side
  for (Case c : {Case{2, 640, 960}, Case{3, 640, 960}, Case{2, 459, 918}, Case{4, 662, 993},
                 Case{5, 600, 900}, Case{6, 459, 918}})
    for (int filter = 0; filter < 4; ++filter) {
      SCOPED_TRACE(testing::Message()
                   << "scale " << c.s << ", window " << c.W << "x" << c.H << ", filter " << filter);
      Window win(c.W, c.H);
      LayoutRect r = layout_rect(kLayoutStacked, c.W, c.H, 0);
      u32 tex = compose_pic_target(c.s).tex;
      compose_draw(c.s, true, DisplayFx{}, 0);
      compose_output(win.fbo, c.W, c.H, kLayoutStacked, r.x, r.y, r.w, r.h, c.s, filter, tex);
      std::vector<u8> blocks = read_rgba(win.fbo, c.W, c.H);
      compose_pic_target(c.s);  // from here on, a picture like any other
      compose_output(win.fbo, c.W, c.H, kLayoutStacked, r.x, r.y, r.w, r.h, c.s, filter, tex);
      EXPECT_TRUE(read_rgba(win.fbo, c.W, c.H) == blocks);
    }
}

TEST_F(Compose, FiltersMatchTheCpuModel) {
  std::mt19937 rng(7);
  struct Case {
    int layout, s, filter, W, H;
    char const* what;
  };
  Case const cases[] = {
      {kLayoutStacked, 1, 1, 640, 960, "bilinear at 2.5x"},
      {kLayoutStacked, 1, 2, 640, 960, "bicubic at 2.5x"},
      {kLayoutStacked, 1, 3, 640, 960, "soft at 2.5x"},
      {kLayoutSide, 2, 2, 1536, 576, "bicubic at 3x from a 2x picture"},
      {kLayoutBottom, 1, 3, 700, 500, "soft at 2.6x, letterboxed"},
      {kLayoutStacked, 1, 0, 640, 960, "sharp at 2.5x"},
      {kLayoutStacked, 2, 0, 384, 576, "sharp at 1.5x from a 2x picture"},
      {kLayoutStacked, 1, 2, 256, 384, "bicubic at 1x falls back to sharp"},
      {kLayoutStacked, 2, 1, 192, 288, "bilinear below the picture's size: the footprint mean"},
      {kLayoutTop, 3, 0, 100, 75, "sharp far below the picture's size: at most 8 x 8 samples"},
      // one window after another of the same size: the mean's sample
      // positions follow the screen shown and the scale
      {kLayoutTop, 2, 0, 300, 225, "the mean of the upper screen alone"},
      {kLayoutBottom, 2, 0, 300, 225, "the mean of the lower screen alone, in the same window"},
      {kLayoutBottom, 3, 0, 300, 225, "the mean of the lower screen from a 3x picture"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> pic = random_picture(rng, c.s);
    Window win(c.W, c.H);
    std::vector<u8> got = output(win, c.layout, c.s, c.filter);
    Model m{pic, c.s, 256 * c.s, 384 * c.s};
    int worst = 0, bad = 0;
    for (int row = 0; row < c.H; ++row)
      for (int col = 0; col < c.W; ++col) {
        auto want = m.pixel(col + 0.5, row + 0.5, c.W, c.H, c.layout, c.filter);
        u8 const* have = &got[(static_cast<size_t>(row) * c.W + col) * 4];
        for (int n = 0; n < 3; ++n) {
          int d = std::abs(static_cast<int>(have[n]) - static_cast<int>(std::lround(want[n] * 255.0)));
          worst = std::max(worst, d);
          if (d > kFilterTolerance && ++bad <= 3)
            ADD_FAILURE() << "window pixel (" << col << ", " << row << ") channel " << n << ": GPU "
                          << int(have[n]) << ", CPU " << want[n] * 255.0;
        }
      }
    EXPECT_LE(worst, kFilterTolerance);
  }
}

}  // namespace
