// The 3D renderer against CPU models: every texel format and wrap mode
// through a 1:1 white quad, single quads of each shading rule, the upscaled
// targets, the light pass, the texture-pack seam and the failure paths.
// They need an X display (the display's hidden window) and are skipped
// without one.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/gl.h"
#include "render_test.h"
#include "video/scene.h"

namespace {

// The common setup of the renderer tests: a fresh scene before the body, and a GL error check plus
// a reset of packs and light after it.
class Render : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so open_ stays false, and TearDown, which googletest still
    // runs, can tell that there is nothing to undo.
    if (!render_gl_open()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
    open_ = true;
    scene_reset();
    // The result is dropped, so that an error raised before the test is not charged to it in
    // TearDown.
    gl_error();
  }
  void TearDown() override {
    if (!open_) return;  // skipped: there is no GL context to ask
    EXPECT_EQ(gl_error(), 0u) << "a GL error";
    // Packs and light effects are renderer-wide settings. Left in place, the callbacks or the
    // light of one test would change the pictures of the next.
    render_set_packs({});
    display_set_fx({});
  }
  bool open_ = false;
};

// The attribute makes the compiler check the arguments against the format string. Output beyond
// 511 characters is cut off, so long scene scripts are joined from several calls.
std::string fmt(char const* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(char const* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

void fill_random(std::vector<u8>& bytes, u32 seed) {
  std::mt19937 rng(seed);
  for (u8& b : bytes) b = static_cast<u8>(rng());
}

// ---- a CPU decoder of DS texels, written from the texture's byte layout ----

struct Texel {
  u32 r = 0, g = 0, b = 0, a = 0;
};

// Splits a 15-bit colour with red in the low bits and widens the channels to 6 bits: 0 stays 0, 1
// becomes 3 and 31 becomes 63. Bit 15 is ignored; alpha comes from the caller.
Texel colour_of(u32 c, u32 a) {
  auto e = [](u32 c5) { return c5 ? c5 * 2 + 1 : 0; };
  return {e(c & 31), e((c >> 5) & 31), e((c >> 10) & 31), a};
}

// The index counts 16-bit entries, not bytes, and wraps at the end of the palette copy. Entries
// are little-endian.
u32 pal_at(Render3dJob const& job, u32 index) {
  size_t i = (index % (kGxPalBytes / 2)) * 2;
  return job.pal[i] | job.pal[i + 1] << 8;
}

u32 tex_at(Render3dJob const& job, u32 addr) { return job.tex[addr % kGxTexBytes]; }

// Mirroring counts only together with repeat; without repeat the coordinate is clamped. The second
// modulo brings negative values into range. With n = 8, -1 repeats to 7; mirrored, the period is
// 16, so -1 becomes 15 and folds to 0, and 9 folds to 6.
int wrap_coord(int c, int n, bool repeat, bool mirror) {
  if (!repeat) return std::clamp(c, 0, n - 1);
  int period = mirror ? 2 * n : n;
  int m = ((c % period) + period) % period;
  return mirror && m >= n ? 2 * n - 1 - m : m;
}

// The texel at (x, y), already inside the texture.
Texel cpu_texel(Render3dJob const& job, u32 tp, u32 pb, int x, int y) {
  // The width is stored as a shift of 8, and the address in units of 8 bytes.
  u32 width = 8u << ((tp >> 20) & 7), format = (tp >> 26) & 7, off = (tp & 0xFFFF) * 8;
  // Counted in palette entries: a step of pb is 4 entries for the four-colour format and 8 for the
  // others.
  u32 pbase = format == 2 ? pb * 4 : pb * 8;
  u32 e = static_cast<u32>(x) + static_cast<u32>(y) * width;
  bool tr0 = (tp >> 29) & 1;
  switch (format) {
    case 1: {
      // The low five bits pick the colour and the top three are alpha, widened to five bits by
      // repeating their high bits: 7 gives 31, 4 gives 18 and 0 stays 0.
      u32 b = tex_at(job, off + e), a3 = b >> 5;
      return colour_of(pal_at(job, pbase + (b & 31)), (a3 << 2) | (a3 >> 1));
    }
    case 2:
    case 3:
    case 4: {
      // Texels are packed from the low bits up. In the four-colour format texel 5 is in byte 1 at
      // shift 2; in the sixteen-colour format texel 3 is in byte 1 at shift 4.
      u32 idx = format == 2   ? (tex_at(job, off + e / 4) >> ((2 * e) % 8)) & 3
                : format == 3 ? (tex_at(job, off + e / 2) >> ((4 * e) % 8)) & 15
                              : tex_at(job, off + e);
      // Index 0 is transparent only when bit 29 of the texture word is set; otherwise it is an
      // ordinary palette colour.
      if (idx == 0 && tr0) return {};
      return colour_of(pal_at(job, pbase + idx), 31);
    }
    case 5: {
      // A 4x4 block takes four bytes, one for each of its rows, and a row of blocks takes width
      // bytes. For width 32 and texel (5, 6) this is 32 + 5, rounded down to 36: block 9. The
      // texel's two bits are then at shift 2 * 8 + 1 * 2 = 18.
      u32 d = off + ((static_cast<u32>(x) + (width / 4) * (static_cast<u32>(y) & ~3u)) & ~3u);
      u32 word =
          tex_at(job, d) | tex_at(job, d + 1) << 8 | tex_at(job, d + 2) << 16 | tex_at(job, d + 3) << 24;
      u32 v = (word >> ((y & 3) * 8 + (x & 3) * 2)) & 3;
      // Each block has a 16-bit palette word in slot 1, at half the block's own offset. Blocks in
      // slot 2 use the upper half of slot 1: for d = 0x40200 the word is at 0x20000 + 0x100 +
      // 0x10000 = 0x30100.
      u32 at = 0x20000 + ((d >> 1) & 0xFFFF) + (d >= 0x40000 && d < 0x60000 ? 0x10000 : 0);
      u32 half = tex_at(job, at) | tex_at(job, at + 1) << 8;
      // The low 14 bits choose a palette position in steps of two entries; the top two bits choose
      // how values 2 and 3 are formed.
      u32 p = pbase + 2 * (half & 0x3FFF), mode = half >> 14;
      Texel c0 = colour_of(pal_at(job, p), 31), c1 = colour_of(pal_at(job, p + 1), 31);
      // Mixes the widened 6-bit channels and drops the fraction: 63 and 0 mixed 5 to 3 give 315 >>
      // 3 = 39.
      auto mixed = [&](u32 k0, u32 k1, u32 shift) {
        return Texel{(c0.r * k0 + c1.r * k1) >> shift, (c0.g * k0 + c1.g * k1) >> shift,
                     (c0.b * k0 + c1.b * k1) >> shift, 31};
      };
      if (v == 0) return c0;
      if (v == 1) return c1;
      if (v == 2) {
        if (mode == 1) return mixed(1, 1, 1);
        if (mode == 3) return mixed(5, 3, 3);
        // Modes 0 and 2 take the third palette colour. For value 3 further down, only mode 2 has a
        // fourth colour, mode 3 mixes, and modes 0 and 1 are transparent.
        return colour_of(pal_at(job, p + 2), 31);
      }
      if (mode == 2) return colour_of(pal_at(job, p + 3), 31);
      if (mode == 3) return mixed(3, 5, 3);
      return {};
    }
    case 6: {
      u32 b = tex_at(job, off + e);
      // Three index bits and five alpha bits, so the alpha needs no widening.
      return colour_of(pal_at(job, pbase + (b & 7)), b >> 3);
    }
    // Direct colour, two bytes a texel, with bit 15 as an opaque flag and no palette. Format 0
    // would land here too, but the tests do not look up texels for it.
    default: {
      u32 h = tex_at(job, off + 2 * e) | tex_at(job, off + 2 * e + 1) << 8;
      return colour_of(h, (h & 0x8000) ? 31 : 0);
    }
  }
}

// Takes coordinates outside the texture and applies the wrap bits first, as cpu_texel() expects a
// position inside it.
Texel cpu_texel_at(Render3dJob const& job, u32 tp, u32 pb, int s, int t) {
  int w = 8 << ((tp >> 20) & 7), h = 8 << ((tp >> 23) & 7);
  return cpu_texel(job, tp, pb, wrap_coord(s, w, (tp >> 16) & 1, (tp >> 18) & 1),
                   wrap_coord(t, h, (tp >> 17) & 1, (tp >> 19) & 1));
}

// Packs a texel as red, green, blue in 6 bits each and alpha in 5 from bit 18, the form in which
// the rendered pictures are compared. Opaque red is 63 | 31 << 18.
u32 pixel(Texel t) { return t.r | t.g << 6 | t.b << 12 | t.a << 18; }

// The smallest k with 2^k >= n. Called with size / 8, so a side of 8 gives 0 and a side of 32
// gives 2.
int log2i(int n) {
  int k = 0;
  while ((1 << k) < n) ++k;
  return k;
}

// Builds the texture word that cpu_texel() takes apart. The address must be a multiple of 8 and
// below 0x80000 to fit its 16 bits, and the sides powers of two from 8 up. For address 0x2000,
// format 7, 16x16 and repeat both ways without tr0 the result is 0x1C930400.
u32 tex_param(u32 addr, int format, int w, int h, u32 wrap_bits, bool tr0) {
  return (addr / 8) | wrap_bits << 16 | static_cast<u32>(log2i(w / 8)) << 20 |
         static_cast<u32>(log2i(h / 8)) << 23 | static_cast<u32>(format) << 26 | (tr0 ? 1u << 29 : 0);
}

// ---- texels ----

TEST_F(Render, EveryTexelFormatAndWrapModeMatchesTheCpuDecoder) {
  struct Format {
    int format, w, h;
    u32 addr;
    char const* name;
  };
  Format const formats[] = {
      {1, 16, 8, 0x01000, "a3i5"},
      {2, 32, 16, 0x02000, "four_colour"},
      {3, 16, 16, 0x00400, "sixteen_colour"},
      {4, 8, 16, 0x10000, "256_colour"},
      {5, 32, 32, 0x00800, "4x4_slot0"},
      {5, 16, 32, 0x40200, "4x4_slot2"},  // palette words from the second half of slot 1
      {6, 16, 8, 0x03000, "a5i3"},
      {7, 16, 16, 0x7FF00, "direct_wrapping_vram"},  // its bytes run past the end of the copy
  };
  struct Wrap {
    u32 bits;  // bit 0 repeat s, 1 repeat t, 2 mirror s, 3 mirror t
    char const* name;
  };
  Wrap const wraps[] = {
      {0x0, "clamp"},
      {0x3, "repeat"},
      {0xF, "mirror"},
      {0xB, "repeat_s_mirror_t"},
      {0x6, "mirror_without_repeat_clamps_s"},
  };
  u32 seed = 1;
  for (Format const& f : formats)
    for (Wrap const& w : wraps) {
      SCOPED_TRACE(std::string(f.name) + " " + w.name);
      scene_reset();
      // Alternates from case to case. With five wrap modes to a format, both settings occur within
      // each format.
      bool tr0 = (seed & 1) != 0;
      u32 tp = tex_param(f.addr, f.format, f.w, f.h, w.bits, tr0), pb = 0x0ABC + seed;
      // a 1:1 white quad from one texture size before the texture to two after
      int x0 = 8, y0 = 8, x1 = x0 + 3 * f.w, y1 = y0 + 3 * f.h;
      // A script that runs without complaint returns an empty string. The quad takes attributes,
      // texture word, palette base, two corners, depth, w and colour, then the texture coordinates
      // of the two corners.
      ASSERT_EQ(
          scene_commands(fmt("disp3d 1\nclearcolor 0\nquad 0x001F0000 %u %u %d %d %d %d 0 4096 31,31,31 "
                             "%d %d %d %d\n",
                             tp, pb, x0, y0, x1, y1, -f.w, -f.h, 2 * f.w, 2 * f.h)),
          "");
      // The job's memory is filled with noise after the script has run; the renderer and the CPU
      // decoder then read the same bytes.
      Render3dJob& job = scene_job();
      fill_random(job.tex, seed * 7919);
      fill_random(job.pal, seed * 104729);
      ++seed;
      Pixels got = render_at(job, 1);
      int bad = 0;
      // The outermost ring of pixels is left out, so this test does not depend on how the quad's
      // edges are sampled.
      for (int y = y0 + 1; y < y1 - 1; ++y)
        for (int x = x0 + 1; x < x1 - 1; ++x) {
          // The quad starts one texture size before the origin, so pixel x0 has s = -w and the
          // origin falls at x0 + w. White leaves the texel as it is, since ((c + 1) * 64 - 1) >> 6
          // = c, and translucent texels are expected unblended.
          Texel t = cpu_texel_at(job, tp, pb & 0x1FFF, x - x0 - f.w, y - y0 - f.h);
          u32 want = t.a ? pixel(t) : 0;  // transparent texels leave the clear colour
          // Mismatches are all counted, but only the first four are printed.
          if (got.at(x, y) != want && bad++ < 4)
            ADD_FAILURE() << "texel (" << x - x0 - f.w << "," << y - y0 - f.h << ") got "
                          << pixel_text(got.at(x, y)) << " want " << pixel_text(want);
        }
      EXPECT_EQ(bad, 0);
    }
}

// ---- single quads against a CPU model of the fragment rules ----

struct QuadCase {
  char const* name;
  // In disp, bit 0 turns textures on, bit 1 picks highlight over toon and bit 2 enables the alpha
  // test. In attr, bits 4 and 5 are the shading mode and bits 16 to 20 the polygon alpha.
  u32 disp, attr;
  int format;  // 0 untextured
  u32 colour;  // 15-bit vertex colour
  u32 alpharef;
  int texels = 1;  // texels a pixel
};

// The DS fragment of one flat-coloured textured quad, or none (discarded).
bool cpu_fragment(Render3dJob const& job, QuadCase const& c, u32 tp, u32 pb, int s, int t, u32* out) {
  Texel v = colour_of(c.colour, 0);
  u32 mode = (c.attr >> 4) & 3, pa = (c.attr >> 16) & 31;
  // A polygon alpha of 0 is treated as opaque, not as invisible.
  if (!pa) pa = 31;
  bool highlight = mode == 2 && (c.disp & 2);
  u32 vc[3] = {v.r, v.g, v.b};
  // Halving the widened red gives back the 5-bit value that indexes the table: 25 was widened to
  // 51, and 51 >> 1 is 25.
  u32 toon = job.toon_table[vc[0] >> 1];
  // Toon replaces the vertex colour with the table colour before texturing. Highlight instead
  // spreads red over all three channels as a grey, and adds the table colour after texturing.
  if (mode == 2) {
    Texel tt = colour_of(toon, 0);
    if (highlight)
      vc[1] = vc[2] = vc[0];
    else
      vc[0] = tt.r, vc[1] = tt.g, vc[2] = tt.b;
  }
  u32 rgb[3] = {vc[0], vc[1], vc[2]}, alpha = pa;
  if ((c.disp & 1) && c.format) {
    Texel x = cpu_texel_at(job, tp, pb, s, t);
    u32 tc[3] = {x.r, x.g, x.b};
    for (int i = 0; i < 3; ++i) {
      // Decal lays the texel over the vertex colour by the texel's alpha. The two ends are handled
      // apart because the shift by 5 divides by 32: at alpha 31 a full channel would come out as
      // 63 * 31 >> 5 = 61.
      if (mode == 1)
        rgb[i] = x.a == 0 ? vc[i] : x.a == 31 ? tc[i] : (tc[i] * x.a + vc[i] * (31 - x.a)) >> 5;
      else
        rgb[i] = ((tc[i] + 1) * (vc[i] + 1) - 1) >> 6;
    }
    // Alpha is modulated in the same way on 32 steps: texel 31 with polygon alpha 20 gives 671 >>
    // 5 = 20. In decal mode the polygon alpha stands alone.
    if (mode != 1) alpha = ((x.a + 1) * (pa + 1) - 1) >> 5;
  }
  if (highlight) {
    Texel h = colour_of(toon, 0);
    rgb[0] = std::min(rgb[0] + h.r, 63u);
    rgb[1] = std::min(rgb[1] + h.g, 63u);
    rgb[2] = std::min(rgb[2] + h.b, 63u);
  }
  // Zero alpha is dropped even without the alpha test. With the test on, an alpha equal to the
  // reference fails as well. A dropped fragment leaves *out untouched.
  if (alpha == 0 || ((c.disp & 4) && alpha <= c.alpharef)) return false;
  *out = rgb[0] | rgb[1] << 6 | rgb[2] << 12 | alpha << 18;
  return true;
}

TEST_F(Render, SingleQuadsMatchTheCpuModelOfTheShadingRules) {
  constexpr u32 kA31 = 31u << 16;
  QuadCase const cases[] = {
      {"untextured", 0x0, kA31, 0, 0x7D54, 0},
      {"textures_off", 0x0, kA31, 7, 0x7D54, 0},
      {"modulate_direct", 0x1, kA31, 7, 0x7D54, 0},
      {"modulate_direct_minified", 0x1, kA31, 7, 0x7D54, 0, 2},  // the texel at each pixel's corner
      {"modulate_sixteen_colour", 0x1, kA31, 3, 0x1BF9, 0},
      {"modulate_a3i5_alpha_20", 0x1, 20u << 16, 1, 0x1DFF, 0},
      {"modulate_4x4", 0x1, kA31, 5, 0x2A9F, 0},
      {"decal_a5i3", 0x1, kA31 | 1u << 4, 6, 0x2B25, 0},
      {"decal_four_colour_transparent", 0x1, 12u << 16 | 1u << 4, 2, 0x401F, 0},
      {"toon_untextured", 0x0, kA31 | 2u << 4, 0, 0x0D59, 0},
      {"toon_modulate_256_colour", 0x1, kA31 | 2u << 4, 4, 0x7FEC, 0},
      {"highlight_256_colour", 0x3, kA31 | 2u << 4, 4, 0x2492, 0},
      {"highlight_untextured", 0x2, kA31 | 2u << 4, 0, 0x7C1F, 0},
      {"alpha_test_ref_0", 0x5, kA31, 6, 0x7FFF, 0},
      {"alpha_test_ref_30", 0x5, kA31, 6, 0x7FFF, 30},
      {"alpha_test_polygon_alpha", 0x4, 10u << 16, 0, 0x7FFF, 15},
  };
  u32 seed = 100;
  for (QuadCase const& c : cases) {
    SCOPED_TRACE(c.name);
    scene_reset();
    bool tr0 = c.format >= 2 && c.format <= 4;
    // Repeat both ways, because the 48-pixel quad runs three times across the 16-texel texture, or
    // six times in the minified case.
    u32 tp = c.format ? tex_param(0x2000, c.format, 16, 16, 0x3, tr0) : 0, pb = 0x40;
    // Opaque and not black, so a discarded fragment cannot be mistaken for one that was drawn
    // black.
    constexpr u32 kClear = 3 | 5 << 5 | 7 << 10 | 31u << 16;
    int x0 = 100, y0 = 60, x1 = 148, y1 = 108;
    ASSERT_EQ(scene_commands(fmt("disp3d %u\nalpharef %u\nclearcolor %u\nquad %u %u %u %d %d %d %d 0 4096 %u "
                                 "0 0 %d %d\n",
                                 c.disp, c.alpharef, kClear, c.attr, tp, pb, x0, y0, x1, y1, c.colour,
                                 48 * c.texels, 48 * c.texels)),
              "");
    Render3dJob& job = scene_job();
    fill_random(job.tex, seed);
    fill_random(job.pal, seed + 1);
    std::mt19937 rng(seed + 2);
    for (u16& t : job.toon_table) t = static_cast<u16>(rng() & 0x7FFF);
    // Texels, palette and toon table use three consecutive seeds, so the next case starts three
    // further on.
    seed += 3;
    Pixels got = render_at(job, 1);
    u32 clear = pixel(colour_of(kClear, 31));
    int bad = 0;
    for (int y = y0 + 1; y < y1 - 1; ++y)
      for (int x = x0 + 1; x < x1 - 1; ++x) {
        // Starts from the clear colour, which cpu_fragment() overwrites unless the fragment is
        // discarded; that makes its return value unnecessary here.
        u32 want = clear;
        cpu_fragment(job, c, tp, pb, (x - x0) * c.texels, (y - y0) * c.texels, &want);
        if (got.at(x, y) != want && bad++ < 4)
          ADD_FAILURE() << "(" << x << "," << y << ") got " << pixel_text(got.at(x, y)) << " want "
                        << pixel_text(want);
      }
    EXPECT_EQ(bad, 0);
  }
}

// ---- upscaling ----

TEST_F(Render, UpscaledTargetsCoverTheScaledPixels) {
  ASSERT_EQ(scene_commands("clearcolor 0\nquad 0x001F0000 0 0 16 16 48 48 0 4096 31,0,0\n"), "");
  for (int s : {2, 4}) {
    SCOPED_TRACE("scale " + std::to_string(s));
    Pixels got = render_at(scene_job(), s);
    ASSERT_EQ(got.px.size(), 256u * s * 192u * s);
    int bad = 0;
    for (int y = 0; y < 192 * s; ++y)
      for (int x = 0; x < 256 * s; ++x) {
        // Edges are checked too: the left and top edges belong to the quad, the right and bottom
        // ones do not. At scale 2 columns 32 to 95 are red.
        bool inside = x >= 16 * s && x < 48 * s && y >= 16 * s && y < 48 * s;
        u32 want = inside ? 63u | 31u << 18 : 0u;
        if (got.at(x, y) != want && bad++ < 4)
          ADD_FAILURE() << "(" << x << "," << y << ") got " << pixel_text(got.at(x, y));
      }
    EXPECT_EQ(bad, 0);
  }

  // A left edge at 16.5: the integer position (17) at scale 1, the
  // fractional one (33 of 512) at scale 2.
  scene_reset();
  ASSERT_EQ(scene_commands("clearcolor 0\nquad 0x001F0000 0 0 16.5 16 48 48 0 4096 31,0,0\n"), "");
  Pixels one = render_at(scene_job(), 1), two = render_at(scene_job(), 2);
  EXPECT_EQ(one.at(16, 20), 0u);
  EXPECT_NE(one.at(17, 20), 0u);
  EXPECT_EQ(two.at(32, 40), 0u);
  EXPECT_NE(two.at(33, 40), 0u);
}

// Both quads have corners on whole pixels and the texture runs one texel to a pixel, so the finer
// samples within a scale 1 pixel should see the same polygon and texel.
TEST_F(Render, AtScale4TheTargetIsTheScale1PictureInFourByFourBlocks) {
  u32 tp = tex_param(0x8000, 7, 32, 32, 0x3, false);
  ASSERT_EQ(scene_commands(fmt("disp3d 1\nclearcolor 0x001F2108\n"
                               "quad 0x001F0000 %u 0 40 30 136 126 0 4096 31,31,31 0 0 96 96\n"
                               "quad 0x001F0000 0 0 100 80 200 180 -1000 4096 4,25,17\n",
                               tp)),
            "");
  fill_random(scene_job().tex, 5);
  GlTarget& t4 = render_test_target(4);
  u32 tex = render_draw(scene_job(), t4);
  ASSERT_NE(tex, 0u);
  using GetLevel = void (*)(GLuint, GLint, GLenum, GLint*);
  auto level = reinterpret_cast<GetLevel>(SDL_GL_GetProcAddress("glGetTextureLevelParameteriv"));
  ASSERT_NE(level, nullptr);
  // The size is read back from the texture itself, to show that the drawing was made at 256 * 4 by
  // 192 * 4 and not at scale 1.
  GLint w = 0, h = 0;
  level(tex, 0, GL_TEXTURE_WIDTH, &w);
  level(tex, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  // The first picture is read back before render_at() draws again.
  Pixels four = pixels_of(tex, 1024, 768), one = render_at(scene_job(), 1);
  int bad = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      if (four.at(x, y) != one.at(x / 4, y / 4) && bad++ < 4)
        ADD_FAILURE() << "(" << x << "," << y << ") " << pixel_text(four.at(x, y)) << " at scale 1 "
                      << pixel_text(one.at(x / 4, y / 4));
  EXPECT_EQ(bad, 0);
}

// ---- the light ----

TEST_F(Render, TheLightFallsOnlyBehindTheNearOpaquePolygons) {
  // near quad at depth 0.3, far quad at 0.7, the cleared background behind
  ASSERT_EQ(scene_commands("clearcolor 0x001F1084\n"
                           "quad 0x001F0000 0 0 20 100 100 192 -1638 4096 8,8,20\n"
                           "quad 0x001F0000 0 0 140 100 220 192 1638 4096 8,20,8\n"),
            "");
  // The reference without light has to be drawn before the effect is set. The quads' depths come
  // from (z / w + 1) / 2: -1638 / 4096 is about -0.4, which gives 0.3, and +1638 gives 0.7.
  Pixels plain = render_at(scene_job(), 1);
  DisplayFx fx;
  fx.kind = 2;
  fx.level = fx.pulse = fx.flash = fx.heat = 1.0f;
  display_set_fx(fx);
  Pixels lit = render_at(scene_job(), 1);
  // Returns how many pixels of the rectangle differ between the two pictures, and checks along the
  // way that no channel became darker and that alpha is unchanged.
  auto brighter = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        u32 a = plain.at(x, y), b = lit.at(x, y);
        for (int k = 0; k < 18; k += 6) EXPECT_GE((b >> k) & 63, (a >> k) & 63) << x << "," << y;
        EXPECT_EQ(a >> 18, b >> 18) << "the light keeps the alpha";
        n += a != b;
      }
    return n;
  };
  EXPECT_EQ(brighter(20, 100, 100, 192), 0) << "the near quad";
  // The far quad shows 80 * 92 = 7,360 pixels and the gap between the quads 3,680, so the bound of
  // 1,000 asks for a broad light without fixing its shape.
  EXPECT_GT(brighter(140, 220, 100, 192), 1000) << "the far quad";
  EXPECT_GT(brighter(100, 140, 100, 192), 1000) << "the background";
  fx.debug = true;  // the light at depth 0 falls on everything
  display_set_fx(fx);
  lit = render_at(scene_job(), 1);
  EXPECT_GT(brighter(20, 100, 100, 192), 1000);
}

// ---- the texture-pack seam ----

struct FakePacks {
  // Stands in for a texture pack: answer holds the reply for each pair, and asked counts the
  // lookups the renderer makes.
  bool active = true;
  std::map<std::pair<u32, u32>, int> answer;  // (TEXIMAGE_PARAM, PLTT_BASE) -> texture, 0 or -1
  std::map<std::pair<u32, u32>, int> asked;
};
// A global, because the callbacks given to render_set_packs() capture nothing.
FakePacks g_fake;

// Five quads use three pairs, the first of them three times. Counting the calls shows whether the
// renderer remembers a reply within a draw, and the pixels show whether each kind of reply is
// obeyed.
TEST_F(Render, PackPicturesAreLookedUpOncePerTextureAndPalette) {
  u32 picture = 0;
  gl::glCreateTextures(GL_TEXTURE_2D, 1, &picture);
  gl::glTextureStorage2D(picture, 1, GL_RGBA8, 2, 2);
  std::vector<u8> white(16, 255);
  gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl::glTextureSubImage2D(picture, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  gl::glTextureParameteri(picture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::glTextureParameteri(picture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  // Two pairs whose words ORed together are the same: one replaced, one
  // hidden; a third pair without a picture.
  u32 base = tex_param(0x1000, 7, 16, 16, 0x3, false);
  std::pair<u32, u32> shown{base | 1, 0}, hidden{base, 1}, plain{base | 2, 0};
  g_fake = FakePacks();
  g_fake.answer[shown] = static_cast<int>(picture);
  g_fake.answer[hidden] = -1;
  g_fake.answer[plain] = 0;
  render_set_packs({[] { return g_fake.active; },
                    [](Render3dJob const&, u32 tp, u32 pb, u32* tint) {
                      // The reply is a GL texture name, 0 for no picture or -1 to hide the
                      // polygon. The tint has red in its low byte.
                      ++g_fake.asked[{tp, pb}];
                      *tint = 0x00FF8040;
                      return g_fake.answer[{tp, pb}];
                    }});
  std::string q;
  for (int i = 0; i < 3; ++i)
    q += fmt("quad 0x001F0000 %u 0 %d 10 %d 26 0 4096 31,31,31 0 0 16 16\n", shown.first, 10 + 40 * i,
             26 + 40 * i);
  q += fmt("quad 0x001F0000 %u 1 10 60 26 76 0 4096 31,31,31 0 0 16 16\n", hidden.first);
  q += fmt("quad 0x001F0000 %u 0 60 60 76 76 0 4096 31,31,31 0 0 16 16\n", plain.first);
  ASSERT_EQ(scene_commands("disp3d 1\nclearcolor 0\n" + q), "");
  Render3dJob& job = scene_job();
  fill_random(job.tex, 9);
  Pixels got = render_at(job, 1);

  EXPECT_EQ(g_fake.asked.size(), 3u);
  for (auto const& [pair, n] : g_fake.asked) EXPECT_EQ(n, 1) << std::hex << pair.first << " " << pair.second;
  // the white picture times the tint (0x40, 0x80, 0xFF) on 63 steps
  u32 tinted = 16u | 32u << 6 | 63u << 12 | 31u << 18;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(got.at(20 + 40 * i, 20), tinted) << pixel_text(got.at(20 + 40 * i, 20));
  EXPECT_EQ(got.at(20, 70), 0u) << "hidden";
  // The quad starts at (60, 60), so pixel (70, 70) shows texel (10, 10). The noise decides whether
  // its opaque bit is set, hence the two outcomes.
  Texel ds = cpu_texel_at(job, plain.first, 0, 10, 10);
  EXPECT_EQ(got.at(70, 70), ds.a ? pixel(ds) : 0u) << "drawn from VRAM";

  // inactive packs, or textures off: no lookups
  g_fake.asked.clear();
  g_fake.active = false;
  render_at(job, 1);
  EXPECT_TRUE(g_fake.asked.empty());
  g_fake.active = true;
  job.disp3dcnt = 0;
  render_at(job, 1);
  EXPECT_TRUE(g_fake.asked.empty());
  gl::glDeleteTextures(1, &picture);
}

// ---- failures and the polygon dump ----

TEST_F(Render, AnIncompleteTargetIsLoggedAndDrawsNothing) {
  ASSERT_EQ(scene_commands("quad 0x001F0000 0 0 16 16 48 48 0 4096 31,0,0\n"), "");
  GlTarget t;
  testing::internal::CaptureStderr();
  render_target(t, 100);  // larger than any texture the GL allows
  std::string log = testing::internal::GetCapturedStderr();
  // Takes up the errors that the failed allocation may have raised; TearDown would otherwise
  // report them as a fault of the test.
  gl_error();
  EXPECT_FALSE(t.complete);
  EXPECT_NE(log.find("render: the 3D target at scale 100 is not complete"), std::string::npos) << log;
  // A texture name of 0 is how render_draw() says that nothing was drawn.
  EXPECT_EQ(render_draw(scene_job(), t), 0u);
  gl_error();
}

// Table entry 31 has the full density of 127, so a pixel that reaches it turns from red to the
// blue fog colour. Entries are 0x20000 apart after the shift: at shift 0 the distance 0x20040
// falls in entry 1, and at shift 11 it is 0x10020000, far beyond the table.
TEST_F(Render, FogBeyondTheLastEntryAtAnyShiftTakesTheLastEntry) {
  // W depth 0x80102: a quarter-unit distance of 0x20040, past entry 31 at
  // any shift of 8 or more; shifted by 15 it no longer fits 32 bits (and
  // would wrap to entry 16).
  for (u32 shift : {0u, 11u, 15u}) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    scene_reset();
    // Bit 7 of the display word enables fog and the shift sits from bit 8. The scene is reset for
    // each shift, so no fog state carries over.
    ASSERT_EQ(scene_commands(fmt("disp3d %u\nwbuffer 1\nclearcolor 0\nfogcolor 0x001F7C00\nfogtable 31 127\n"
                                 "quad 0x001F8000 0 0 16 16 48 48 0 524546 31,0,0\n",
                                 0x80u | shift << 8)),
              "");
    u32 want = shift == 0 ? 63u | 31u << 18 : 63u << 12 | 31u << 18;  // shift 0: entry 1, no fog
    EXPECT_EQ(render_at(scene_job(), 1).at(30, 30), want);
  }
}

// Attribute bit 14 asks for the equal depth test and display bit 5 for edge marking. Two draws run
// inside one capture, so a message repeated for each draw would be counted twice.
TEST_F(Render, TheEqualDepthTestAndEdgeMarkingAreLoggedOnce) {
  ASSERT_EQ(scene_commands("disp3d 0x20\nclearcolor 0\n"
                           "quad 0x001F4000 0 0 16 16 48 48 0 4096 31,0,0\n"
                           "quad 0x001F4000 0 0 32 32 64 64 100 4096 0,31,0\n"),
            "");
  testing::internal::CaptureStderr();
  Pixels got = render_at(scene_job(), 1);
  render_at(scene_job(), 1);
  std::string log = testing::internal::GetCapturedStderr();
  auto count = [&log](std::string const& line) {
    int n = 0;
    // Restarts one character after each hit until find() runs out, counting the occurrences in the
    // whole log whatever else was printed.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("3D: the equal depth test (drawn as less)"), 1) << log;
  EXPECT_EQ(count("3D: edge marking asked for (not drawn)"), 1) << log;
  // drawn as "less": the nearer red quad keeps the overlap, edges unmarked
  EXPECT_EQ(got.at(40, 40), 63u | 31u << 18);
  // The quad's corner pixel, where a marked edge would show.
  EXPECT_EQ(got.at(16, 16), 63u | 31u << 18);
}

TEST_F(Render, ThePolygonDumpListsEveryPolygonOfTheJob) {
  ASSERT_EQ(scene_commands("poly 0x001F00C0 0x1C0D0040 0x12\n"
                           "v 10 20 100 4096 31,0,0 1.5 2\nv 30.25 20 100 4096 31,0,0 3 2\n"
                           "v 30 40.75 100 5000 31,0,0 3 4.125\n"
                           "quad 0x00100000 0 0 0 0 8 8 0 4096 1,1,1\n"),
            "");
  setenv("ZEMBLA_POLYS", "1", 1);
  testing::internal::CaptureStderr();
  render_at(scene_job(), 1);
  std::string out = testing::internal::GetCapturedStderr();
  // Removed before the comparison, so that a mismatch cannot leave the dump on. The second draw
  // below then shows that the variable does not stay in force once it is gone.
  unsetenv("ZEMBLA_POLYS");
  EXPECT_EQ(out,
            "poly attr 001F00C0 tex 1C0D0040 pal 0012: (10,20 10.000,20.000 st 1.500,2.000 w 4096)"
            " (30,20 30.250,20.000 st 3.000,2.000 w 4096) (30,41 30.000,40.750 st 3.000,4.125 w 5000)\n"
            "poly attr 00100000 tex 00000000 pal 0000: (0,0 0.000,0.000 st 0.000,0.000 w 4096)"
            " (0,8 0.000,8.000 st 0.000,0.000 w 4096) (8,8 8.000,8.000 st 0.000,0.000 w 4096)"
            " (8,0 8.000,0.000 st 0.000,0.000 w 4096)\n");
  testing::internal::CaptureStderr();
  render_at(scene_job(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no dump without the variable";
}

}  // namespace
