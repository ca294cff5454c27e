// Scene-file interpreter for the 2D engine pictures. See scenes/README.txt
// for the commands.
#include "scene.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_easy_font.h>
#include <stb/stb_image.h>

#include "display/display.h"
#include "machine/mmio.h"
#include "video/gpu2d.h"
#include "video/gx.h"
#include "video/video.h"

namespace {

// ---- a 5x7 font from stb_easy_font, one 8x8 cell per character ----

struct Glyphs {
  u8 cell[96][8];  // row bits, bit x set = ink at column x
};

Glyphs const& glyphs() {
  static Glyphs g = [] {
    Glyphs out{};
    static char buf[20000];
    // 127 has no glyph (and the font's table ends before it).
    for (int c = 32; c < 127; ++c) {
      char text[2] = {static_cast<char>(c), 0};
      int quads = stb_easy_font_print(0, 0, text, nullptr, buf, sizeof buf);
      float const* v = reinterpret_cast<float const*>(buf);
      for (int q = 0; q < quads; ++q) {
        int x0 = static_cast<int>(v[q * 16]), y0 = static_cast<int>(v[q * 16 + 1]);
        int x1 = static_cast<int>(v[q * 16 + 8]), y1 = static_cast<int>(v[q * 16 + 9]);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x)
            if (x >= 0 && x + 1 < 8 && y >= 0 && y < 8) out.cell[c - 32][y] |= static_cast<u8>(1u << (x + 1));
      }
    }
    return out;
  }();
  return g;
}

bool glyph_ink(char c, int x, int y) {
  if (c < 32 || x < 0 || x > 7 || y < 0 || y > 7) return false;
  return (glyphs().cell[c - 32][y] >> x) & 1;
}

// ---- VRAM access ----

void vram_w8(u32 address, u32 value) {
  for (int n = 0;; ++n) {
    u8* p = vram_page(9, address, n);
    if (!p) break;
    *p = static_cast<u8>(value);
  }
}

// Writes one pixel index into tile-format data at (x, y) of a picture laid
// out as tiles: 1D (tiles in rows of w/8) or 2D (rows of 32 tiles of the
// 4-bit size, 1,024 bytes a row).
void tile_pixel(u32 base, int bpp, int w, bool two_d, int x, int y, u32 idx) {
  u32 tb = bpp == 8 ? 64 : 32;
  u32 tile_off = two_d ? static_cast<u32>(y / 8) * 1024 + static_cast<u32>(x / 8) * tb
                       : (static_cast<u32>(y / 8) * static_cast<u32>(w / 8) + static_cast<u32>(x / 8)) * tb;
  u32 a = base + tile_off;
  if (bpp == 8) {
    vram_w8(a + static_cast<u32>(y % 8) * 8 + static_cast<u32>(x % 8), idx);
  } else {
    u32 at = a + static_cast<u32>(y % 8) * 4 + static_cast<u32>(x % 8) / 2;
    u32 old = 0;
    for (int n = 0;; ++n) {
      u8* p = vram_page(9, at, n);
      if (!p) break;
      old |= *p;
    }
    u32 v = (x & 1) ? (old & 0x0F) | (idx & 15) << 4 : (old & 0xF0) | (idx & 15);
    vram_w8(at, v);
  }
}

// ---- the 3D frame job of a scene ----

Render3dJob g_job;
std::vector<GxPoly> g_polys;  // in file order; the job takes the opaque ones first

void job_reset() {
  g_job = Render3dJob();
  g_job.tex.assign(kGxTexBytes, 0);
  g_job.pal.assign(kGxPalBytes, 0);
  g_polys.clear();
}

// The job's polygon list as the geometry engine orders it: every opaque
// polygon, then every translucent one, each part in file order.
void job_finish() {
  g_job.polys.clear();
  for (int pass = 0; pass < 2; ++pass)
    for (GxPoly const& p : g_polys)
      if (p.translucent == pass) g_job.polys.push_back(p);
}

void job_vertex(double x, double y, i32 z, i32 w, u32 colour, float s, float t) {
  GxVertex v{};
  v.z = z;
  v.w = w;
  v.sx = static_cast<float>(x);
  v.sy = static_cast<float>(y);
  v.ix = static_cast<i16>(std::lround(x));
  v.iy = static_cast<i16>(std::lround(y));
  // the engine's 9-bit colour: c5 << 4, low bits set unless 0
  auto c9 = [](u32 c5) { return c5 ? static_cast<float>(c5 << 4 | 15) / 16.0f : 0.0f; };
  v.r = c9(colour & 31);
  v.g = c9((colour >> 5) & 31);
  v.b = c9((colour >> 10) & 31);
  v.s = s;
  v.t = t;
  GxPoly& p = g_polys.back();
  g_job.verts.push_back(v);
  ++p.count;
  u32 lo = p.key & 0xFF, hi = p.key >> 8;
  u32 iy = static_cast<u32>(std::clamp<int>(v.iy, 0, 255));
  if (p.count == 1) lo = hi = iy;
  p.key = std::max(hi, iy) << 8 | std::min(lo, iy);
}

void job_poly(u32 attr, u32 tex_param, u32 pltt_base) {
  GxPoly p{};
  p.first = static_cast<u32>(g_job.verts.size());
  p.attr = attr;
  p.tex_param = tex_param;
  p.pltt_base = pltt_base & 0x1FFF;
  u32 fmt = (tex_param >> 26) & 7, alpha = (attr >> 16) & 31;
  p.translucent = fmt == 1 || fmt == 6 || (alpha >= 1 && alpha <= 30);
  g_polys.push_back(p);
  g_job.valid = 1;
}

void job_tex8(u32 offset, u32 value) { g_job.tex[offset & (kGxTexBytes - 1)] = static_cast<u8>(value); }
void job_pal16(size_t index, u32 value) {
  size_t at = (index % (kGxPalBytes / 2)) * 2;
  g_job.pal[at] = static_cast<u8>(value);
  g_job.pal[at + 1] = static_cast<u8>(value >> 8);
}

// One texel of a texture laid out as the DS reads it, format 1 to 7 but 5.
void job_texel(u32 addr, int fmt, int w, int x, int y, u32 value) {
  u32 i = static_cast<u32>(y * w + x);
  if (fmt == 2 || fmt == 3) {
    int bits = fmt == 2 ? 2 : 4;
    u32 at = addr + i * static_cast<u32>(bits) / 8, shift = (i * static_cast<u32>(bits)) % 8;
    u32 mask = ((1u << bits) - 1) << shift;
    u8& b = g_job.tex[at & (kGxTexBytes - 1)];
    b = static_cast<u8>((b & ~mask) | ((value << shift) & mask));
  } else if (fmt == 7) {
    job_tex8(addr + 2 * i, value);
    job_tex8(addr + 2 * i + 1, value >> 8);
  } else {
    job_tex8(addr + i, value);
  }
}

// ---- parsing ----

struct Ctx {
  std::vector<std::string> args;
  std::string error;
};

bool number(std::string const& s, long& out) {
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 0);
  if (end == s.c_str() || *end) {
    unsigned long u = std::strtoul(s.c_str(), &end, 0);
    if (end == s.c_str() || *end) return false;
    out = static_cast<long>(u);
  }
  return true;
}

// A colour token: a number (15-bit value) or R,G,B with 5-bit channels.
bool colour(std::string const& s, u32& out) {
  if (s.find(',') != std::string::npos) {
    int r, g, b;
    if (std::sscanf(s.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
    out = static_cast<u32>((r & 31) | (g & 31) << 5 | (b & 31) << 10);
    return true;
  }
  long v;
  if (!number(s, v)) return false;
  out = static_cast<u32>(v);
  return true;
}

std::vector<std::string> split(std::string const& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    if (line[i] == '"') {
      size_t j = line.find('"', i + 1);
      if (j == std::string::npos) j = line.size();
      out.push_back(line.substr(i, j - i));  // keeps the opening quote as a marker
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Picture patterns: index (or 15-bit colour for 16-bit bitmaps) at (x, y)
// of a w x h picture. Arguments after the pattern name.
using Pattern = std::function<u32(int x, int y)>;

bool pattern(std::vector<std::string> const& a, size_t at, int w, int h, int bpp, Pattern& out,
             std::string& err) {
  if (at >= a.size()) {
    err = "pattern missing";
    return false;
  }
  std::string const& name = a[at];
  std::vector<u32> c;
  std::string text;
  for (size_t i = at + 1; i < a.size(); ++i) {
    if (!a[i].empty() && a[i][0] == '"') {
      text = a[i].substr(1);
      continue;
    }
    u32 v;
    if (!colour(a[i], v)) {
      err = "bad value " + a[i];
      return false;
    }
    c.push_back(v);
  }
  auto arg = [&c](size_t i, u32 d) { return i < c.size() ? c[i] : d; };
  u32 top = bpp == 4 ? 15 : bpp == 8 ? 255 : 0x7FFF;
  if (name == "solid") {
    u32 v = arg(0, 1);
    out = [v](int, int) { return v; };
  } else if (name == "checker") {
    u32 n = arg(0, 8), c1 = arg(1, 1), c2 = arg(2, 2);
    out = [=](int x, int y) { return ((x / static_cast<int>(n) + y / static_cast<int>(n)) & 1) ? c2 : c1; };
  } else if (name == "hstripes") {
    u32 n = arg(0, 2), c1 = arg(1, 1), c2 = arg(2, 2);
    out = [=](int, int y) { return (y / static_cast<int>(n)) & 1 ? c2 : c1; };
  } else if (name == "vstripes") {
    u32 n = arg(0, 2), c1 = arg(1, 1), c2 = arg(2, 2);
    out = [=](int x, int) { return (x / static_cast<int>(n)) & 1 ? c2 : c1; };
  } else if (name == "frame") {
    u32 c1 = arg(0, 1), c2 = arg(1, 2);
    out = [=](int x, int y) { return (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? c1 : c2; };
  } else if (name == "arrow") {
    // An arrow pointing right along the upper half with a foot at the
    // bottom left, so flips and rotations are told apart. c1 ink, c2 ground.
    u32 c1 = arg(0, 1), c2 = arg(1, 0);
    out = [=](int x, int y) {
      int cy = h / 3, t = std::max(1, h / 10);
      bool shaft = x < w * 2 / 3 && std::abs(y - cy) <= t;
      int hx = x - w * 2 / 3 + 1;
      bool head = hx > 0 && std::abs(y - cy) <= (w / 3 - hx) * h / (2 * w) + t;
      bool foot = x <= std::max(1, w / 8) && y >= cy && y < h - 1;
      return shaft || head || foot ? c1 : c2;
    };
  } else if (name == "rings") {
    // Concentric rings of indices first..first+n-1 (or colours from c1 to
    // c2 for 16-bit pictures).
    u32 first = arg(0, 1), n = arg(1, bpp == 16 ? 32 : 15), width = arg(2, 4);
    out = [=](int x, int y) {
      double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
      u32 ring = static_cast<u32>(std::sqrt(dx * dx + dy * dy) / width) % n;
      if (bpp == 16) return 0x8000u | (ring & 31) | ((31 - (ring & 31)) << 5) | 16u << 10;
      return first + ring;
    };
  } else if (name == "grad") {
    // Horizontal ramp of indices first..last; for 16-bit pictures red
    // across, green down, blue fixed.
    u32 first = arg(0, 1), last = arg(1, top), blue = arg(0, 12);
    out = [=](int x, int y) {
      if (bpp == 16)
        return 0x8000u | static_cast<u32>(x * 31 / std::max(1, w - 1)) |
               static_cast<u32>(y * 31 / std::max(1, h - 1)) << 5 | (blue & 31) << 10;
      return first + static_cast<u32>(x) * (last - first) / static_cast<u32>(std::max(1, w - 1));
    };
  } else if (name == "text") {
    // The text in 8x8 cells, c1 ink and c2 ground, rows of w/8 cells.
    u32 c1 = arg(0, 1), c2 = arg(1, 0);
    std::string t = text;
    out = [=](int x, int y) {
      size_t cell = static_cast<size_t>(y / 8) * static_cast<size_t>(w / 8) + static_cast<size_t>(x / 8);
      char ch = cell < t.size() ? t[cell] : ' ';
      return glyph_ink(ch, x % 8, y % 8) ? c1 : c2;
    };
  } else {
    err = "unknown pattern " + name;
    return false;
  }
  return true;
}

class Runner {
 public:
  explicit Runner(std::string name) : file_(std::move(name)) {}

  // Runs the commands of in; draws the frame after them when asked.
  std::string run(std::istream& in, bool draw_after) {
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::vector<std::string> a = split(line);
      if (a.empty()) continue;
      std::string err;
      if (!command(a, err)) return file_ + ":" + std::to_string(n) + ": " + err;
    }
    job_finish();
    if (draw_after) draw();
    return "";
  }

 private:
  std::string file_;

  static bool nums(std::vector<std::string> const& a, size_t from, size_t count, long* out,
                   std::string& err) {
    if (a.size() < from + count) {
      err = a[0] + ": needs " + std::to_string(count) + " values";
      return false;
    }
    for (size_t i = 0; i < count; ++i)
      if (!number(a[from + i], out[i])) {
        err = "bad number " + a[from + i];
        return false;
      }
    return true;
  }

  static void io16(u32 addr, u32 v) {
    io_set16(9, addr, static_cast<u16>(v));
    u32 off = addr - 0x04000000;
    if ((off & ~0x1000u) < 0x70) gpu2d_written(off);
  }

  static void draw() { scene_draw(); }

  // Each of a[from...] as a value (a number, or R,G,B for a colour) to
  // fn(its place from 0, the value); err says which one is bad.
  template <typename Fn>
  static void values(std::vector<std::string> const& a, size_t from, std::string& err, Fn fn) {
    for (size_t i = from; i < a.size(); ++i) {
      u32 x;
      if (!colour(a[i], x)) {
        err = "bad value " + a[i];
        return;
      }
      fn(i - from, x);
    }
  }

  // The 3D job's commands; false when c is not one of them.
  static bool command3d(std::vector<std::string> const& a, std::string& err) {
    std::string const& c = a[0];
    long v[16];
    auto reg = [&](auto& field) {
      if (nums(a, 1, 1, v, err)) field = static_cast<std::remove_reference_t<decltype(field)>>(v[0]);
      g_job.valid = 1;
    };
    if (c == "disp3d") {
      reg(g_job.disp3dcnt);
    } else if (c == "wbuffer") {
      reg(g_job.wbuffer);
    } else if (c == "clearcolor") {
      reg(g_job.clear_color);
    } else if (c == "cleardepth") {
      reg(g_job.clear_depth);
    } else if (c == "alpharef") {
      reg(g_job.alpha_ref);
    } else if (c == "fogcolor") {
      reg(g_job.fog_color);
    } else if (c == "fogoffset") {
      reg(g_job.fog_offset);
    } else if (c == "fogtable" || c == "toon") {
      // fogtable START D...; toon START C...
      if (!nums(a, 1, 1, v, err)) return true;
      values(a, 2, err, [&](size_t i, u32 x) {
        size_t at = (static_cast<size_t>(v[0]) + i) & 31;
        if (c == "toon")
          g_job.toon_table[at] = static_cast<u16>(x);
        else
          g_job.fog_table[at] = static_cast<u8>(x);
      });
    } else if (c == "texbytes") {
      if (!nums(a, 1, 1, v, err)) return true;
      values(a, 2, err, [&](size_t i, u32 b) { job_tex8(static_cast<u32>(v[0]) + static_cast<u32>(i), b); });
    } else if (c == "texpal") {
      // texpal INDEX C...: palette halfwords from INDEX
      if (!nums(a, 1, 1, v, err)) return true;
      values(a, 2, err, [&](size_t i, u32 x) { job_pal16(static_cast<size_t>(v[0]) + i, x); });
    } else if (c == "texpalramp") {
      // texpalramp INDEX N FROM TO
      u32 c0, c1;
      if (!nums(a, 1, 2, v, err) || a.size() < 5 || !colour(a[3], c0) || !colour(a[4], c1)) {
        err = "texpalramp INDEX N FROM TO";
        return true;
      }
      for (long i = 0; i < v[1]; ++i) {
        u32 col = 0;
        for (int sh = 0; sh < 15; sh += 5) {
          long x0 = (c0 >> sh) & 31, x1 = (c1 >> sh) & 31;
          col |= static_cast<u32>(v[1] > 1 ? x0 + (x1 - x0) * i / (v[1] - 1) : x0) << sh;
        }
        job_pal16(static_cast<size_t>(v[0] + i), col);
      }
    } else if (c == "teximage") {
      // teximage ADDR FMT W H PATTERN ARGS: texels in format 1-4, 6 or 7
      if (!nums(a, 1, 4, v, err) || a.size() < 6) {
        if (err.empty()) err = "teximage ADDR FMT W H PATTERN";
        return true;
      }
      int fmt = static_cast<int>(v[1]), w = static_cast<int>(v[2]), h = static_cast<int>(v[3]);
      if (fmt < 1 || fmt > 7 || fmt == 5) {
        err = "teximage: format 1-4, 6 or 7";
        return true;
      }
      Pattern pt;
      if (!pattern(a, 5, w, h, fmt == 7 ? 16 : fmt == 2 || fmt == 3 ? 4 : 8, pt, err)) return true;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) job_texel(static_cast<u32>(v[0]), fmt, w, x, y, pt(x, y));
    } else if (c == "poly") {
      // poly ATTR TEXPARAM PLTT, then its vertices
      if (!nums(a, 1, 3, v, err)) return true;
      job_poly(static_cast<u32>(v[0]), static_cast<u32>(v[1]), static_cast<u32>(v[2]));
    } else if (c == "v" || c == "quad") {
      // v X Y Z W COLOUR [S T]
      // quad ATTR TEXPARAM PLTT X0 Y0 X1 Y1 Z W COLOUR [S0 T0 S1 T1]
      bool quad = c == "quad";
      size_t at = quad ? 4 : 1;
      if (quad && !nums(a, 1, 3, v, err)) return true;
      if (!quad && g_polys.empty()) {
        err = "v before poly";
        return true;
      }
      size_t npos = quad ? 4 : 2, ntc = quad ? 4 : 2;
      if (a.size() < at + npos + 3) {
        err = c + ": too few values";
        return true;
      }
      double pos[4], tc[4] = {};
      for (size_t i = 0; i < npos; ++i) pos[i] = std::atof(a[at + i].c_str());
      long zw[2];
      u32 col;
      if (!nums(a, at + npos, 2, zw, err)) return true;
      if (!colour(a[at + npos + 2], col)) {
        err = "bad colour " + a[at + npos + 2];
        return true;
      }
      for (size_t i = 0; i < ntc && at + npos + 3 + i < a.size(); ++i)
        tc[i] = std::atof(a[at + npos + 3 + i].c_str());
      i32 z = static_cast<i32>(zw[0]), w = static_cast<i32>(zw[1]);
      if (!quad) {
        job_vertex(pos[0], pos[1], z, w, col, static_cast<float>(tc[0]), static_cast<float>(tc[1]));
        return true;
      }
      job_poly(static_cast<u32>(v[0]), static_cast<u32>(v[1]), static_cast<u32>(v[2]));
      auto f = [](double x) { return static_cast<float>(x); };
      job_vertex(pos[0], pos[1], z, w, col, f(tc[0]), f(tc[1]));
      job_vertex(pos[0], pos[3], z, w, col, f(tc[0]), f(tc[3]));
      job_vertex(pos[2], pos[3], z, w, col, f(tc[2]), f(tc[3]));
      job_vertex(pos[2], pos[1], z, w, col, f(tc[2]), f(tc[1]));
    } else {
      return false;
    }
    return true;
  }

  bool command(std::vector<std::string> const& a, std::string& err) {
    std::string const& c = a[0];
    long v[8];
    if (c == "io") {
      if (!nums(a, 1, 2, v, err)) return false;
      io16(static_cast<u32>(v[0]), static_cast<u32>(v[1]));
    } else if (c == "io32") {
      if (!nums(a, 1, 2, v, err)) return false;
      io16(static_cast<u32>(v[0]), static_cast<u32>(v[1]) & 0xFFFF);
      io16(static_cast<u32>(v[0]) + 2, static_cast<u32>(v[1]) >> 16);
    } else if (c == "vramcnt") {
      if (a.size() < 3 || a[1].size() != 1 || a[1][0] < 'A' || a[1][0] > 'I' || !number(a[2], v[0])) {
        err = "vramcnt BANK VALUE";
        return false;
      }
      vram_cnt_write(a[1][0] - 'A', static_cast<u8>(v[0]));
    } else if (c == "pal" || c == "oamraw") {
      if (!nums(a, 1, 1, v, err)) return false;
      u8* mem = c == "pal" ? g_palette : g_oam;
      for (size_t i = 2; i < a.size(); ++i) {
        u32 col;
        if (!colour(a[i], col)) {
          err = "bad value " + a[i];
          return false;
        }
        u32 off = (static_cast<u32>(v[0]) + static_cast<u32>(i - 2) * 2) & 0x7FE;
        mem[off] = static_cast<u8>(col);
        mem[off + 1] = static_cast<u8>(col >> 8);
      }
    } else if (c == "palramp" || c == "vramp") {
      // palramp OFFSET N FROM TO: N palette colours from FROM to TO; vramp
      // ADDR N FROM TO the same into VRAM.
      u32 c0, c1;
      if (!nums(a, 1, 2, v, err) || a.size() < 5 || !colour(a[3], c0) || !colour(a[4], c1)) {
        err = c + " OFFSET N FROM TO";
        return false;
      }
      long n = v[1];
      for (long i = 0; i < n; ++i) {
        u32 col = 0;
        for (int s = 0; s < 15; s += 5) {
          long x0 = (c0 >> s) & 31, x1 = (c1 >> s) & 31;
          long x = n > 1 ? x0 + (x1 - x0) * i / (n - 1) : x0;
          col |= static_cast<u32>(x) << s;
        }
        if (c == "vramp") {
          scene_vram16(static_cast<u32>(v[0]) + static_cast<u32>(i) * 2, col);
          continue;
        }
        u32 off = (static_cast<u32>(v[0]) + static_cast<u32>(i) * 2) & 0x7FE;
        g_palette[off] = static_cast<u8>(col);
        g_palette[off + 1] = static_cast<u8>(col >> 8);
      }
    } else if (c == "oam") {
      // oam INDEX A0 A1 A2 (index 128-255: engine B)
      if (!nums(a, 1, 4, v, err)) return false;
      u32 base = static_cast<u32>(v[0] & 255) * 8;
      for (int k = 0; k < 3; ++k) {
        g_oam[base + k * 2] = static_cast<u8>(v[k + 1]);
        g_oam[base + k * 2 + 1] = static_cast<u8>(v[k + 1] >> 8);
      }
    } else if (c == "affine") {
      // affine ENGINE GROUP PA PB PC PD
      if (!nums(a, 1, 6, v, err)) return false;
      u32 base = static_cast<u32>(v[0] & 1) * 0x400 + static_cast<u32>(v[1] & 31) * 32;
      for (int k = 0; k < 4; ++k) {
        u32 off = base + static_cast<u32>(k) * 8 + 6;
        g_oam[off] = static_cast<u8>(v[k + 2]);
        g_oam[off + 1] = static_cast<u8>(v[k + 2] >> 8);
      }
    } else if (c == "vram") {
      if (!nums(a, 1, 1, v, err)) return false;
      for (size_t i = 2; i < a.size(); ++i) {
        u32 h;
        if (!colour(a[i], h)) {
          err = "bad value " + a[i];
          return false;
        }
        scene_vram16(static_cast<u32>(v[0]) + static_cast<u32>(i - 2) * 2, h);
      }
    } else if (c == "vfill" || c == "vseq" || c == "bfill" || c == "bseq") {
      // vfill ADDR COUNT VALUE / vseq ADDR COUNT START STEP (halfwords);
      // bfill, bseq the same with bytes.
      bool seq = c[1] == 's';
      if (!nums(a, 1, seq ? 4 : 3, v, err)) return false;
      bool bytes = c[0] == 'b';
      for (long i = 0; i < v[1]; ++i) {
        u32 x = static_cast<u32>(v[2] + (seq ? i * v[3] : 0));
        if (bytes)
          vram_w8(static_cast<u32>(v[0] + i), x);
        else
          scene_vram16(static_cast<u32>(v[0] + i * 2), x);
      }
    } else if (c == "tiles") {
      // tiles ADDR BPP W H 1d|2d PATTERN ARGS: a w x h picture as tiles.
      if (!nums(a, 1, 4, v, err) || a.size() < 7) {
        if (err.empty()) err = "tiles ADDR BPP W H 1d|2d PATTERN";
        return false;
      }
      int bpp = static_cast<int>(v[1]), w = static_cast<int>(v[2]), h = static_cast<int>(v[3]);
      Pattern p;
      if (!pattern(a, 6, w, h, bpp, p, err)) return false;
      bool two_d = a[5] == "2d";
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) tile_pixel(static_cast<u32>(v[0]), bpp, w, two_d, x, y, p(x, y));
    } else if (c == "font") {
      // font ADDR BPP INK [GROUND]: tiles of characters 32..127 from ADDR.
      if (!nums(a, 1, 3, v, err)) return false;
      long ground = 0;
      if (a.size() > 4 && !number(a[4], ground)) {
        err = "bad number " + a[4];
        return false;
      }
      int bpp = static_cast<int>(v[1]);
      u32 tb = bpp == 8 ? 64 : 32;
      for (int ch = 32; ch < 128; ++ch)
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            tile_pixel(
                static_cast<u32>(v[0]) + static_cast<u32>(ch - 32) * tb, bpp, 8, false, x, y,
                glyph_ink(static_cast<char>(ch), x, y) ? static_cast<u32>(v[2]) : static_cast<u32>(ground));
    } else if (c == "text") {
      // text MAP COL ROW FONTTILE PAL "STRING": entries of a 32-wide text
      // map, FONTTILE being the tile of the space character.
      if (!nums(a, 1, 5, v, err) || a.size() < 7 || a[6].empty() || a[6][0] != '"') {
        if (err.empty()) err = "text MAP COL ROW FONTTILE PAL \"STRING\"";
        return false;
      }
      std::string s = a[6].substr(1);
      for (size_t i = 0; i < s.size(); ++i) {
        u32 entry = static_cast<u32>(v[3] + (static_cast<unsigned char>(s[i]) - 32)) | static_cast<u32>(v[4])
                                                                                           << 12;
        u32 col = static_cast<u32>(v[1]) + static_cast<u32>(i);
        scene_vram16(static_cast<u32>(v[0]) + (static_cast<u32>(v[2]) * 32 + col) * 2, entry);
      }
    } else if (c == "map") {
      // map MAP COL ROW W H FIRST STEP [OR [ROWSTEP]]: a rectangle of a
      // 32-wide text map with tile numbers FIRST + STEP*x + ROWSTEP*y
      // (ROWSTEP defaults to STEP*W), ORed with OR.
      if (!nums(a, 1, 7, v, err)) return false;
      long orv = 0, rowstep = v[6] * v[3];
      if ((a.size() > 8 && !number(a[8], orv)) || (a.size() > 9 && !number(a[9], rowstep))) {
        err = "bad number";
        return false;
      }
      for (long y = 0; y < v[4]; ++y)
        for (long x = 0; x < v[3]; ++x)
          scene_vram16(static_cast<u32>(v[0] + ((v[2] + y) * 32 + v[1] + x) * 2),
                       static_cast<u32>(v[5] + v[6] * x + rowstep * y) | static_cast<u32>(orv));
    } else if (c == "atext") {
      // atext MAP WTILES COL ROW FONTTILE "STRING": tile bytes of an affine
      // map WTILES tiles wide.
      if (!nums(a, 1, 5, v, err) || a.size() < 7 || a[6].empty() || a[6][0] != '"') {
        if (err.empty()) err = "atext MAP WTILES COL ROW FONTTILE \"STRING\"";
        return false;
      }
      std::string s = a[6].substr(1);
      for (size_t i = 0; i < s.size(); ++i)
        vram_w8(static_cast<u32>(v[0] + v[3] * v[1] + v[2]) + static_cast<u32>(i),
                static_cast<u32>(v[4] + (static_cast<unsigned char>(s[i]) - 32)));
    } else if (c == "bitmap") {
      // bitmap ADDR W H BPP PATTERN ARGS: rows of W pixels (8 or 16 bits).
      if (!nums(a, 1, 4, v, err) || a.size() < 6) {
        if (err.empty()) err = "bitmap ADDR W H BPP PATTERN";
        return false;
      }
      int w = static_cast<int>(v[1]), h = static_cast<int>(v[2]), bpp = static_cast<int>(v[3]);
      Pattern p;
      if (!pattern(a, 5, w, h, bpp, p, err)) return false;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          u32 at = static_cast<u32>(v[0]) + static_cast<u32>(y * w + x) * (bpp == 16 ? 2 : 1);
          if (bpp == 16)
            scene_vram16(at, p(x, y));
          else
            vram_w8(at, p(x, y));
        }
    } else if (command3d(a, err)) {
      if (!err.empty()) return false;
    } else if (c == "frame") {
      // A whole frame: lines 0..191 (capture latched at line 0) and the
      // capture at line 192.
      draw();
      gpu2d_capture();
    } else {
      err = "unknown command " + c;
      return false;
    }
    return true;
  }
};

}  // namespace

void scene_vram8(u32 address, u32 value) { vram_w8(address, value); }

void scene_vram16(u32 address, u32 value) {
  vram_w8(address & ~1u, value & 0xFF);
  vram_w8((address & ~1u) + 1, (value >> 8) & 0xFF);
}

void scene_reset() {
  mmio_reset();
  for (u32 a = 0; a < 0x70; a += 2) {
    io_set16(9, 0x04000000 + a, 0);
    io_set16(9, 0x04001000 + a, 0);
  }
  io_set16(9, 0x04000304, 0x820F);
  std::memset(g_palette, 0, 0x800);
  // Every object hidden, as games leave the ones they do not use.
  std::memset(g_oam, 0, 0x800);
  for (u32 i = 0; i < 256; ++i) g_oam[i * 8 + 1] = 0x02;
  std::memset(g_vram, 0, kVramSize);
  for (int b = 0; b < kVramBanks; ++b) vram_cnt_write(b, 0);
  gpu2d_reset();
  job_reset();
  g_2d_on = true;
}

Render3dJob& scene_job() { return g_job; }

std::string scene_run(std::string const& file) {
  std::ifstream in(file);
  if (!in) return file + ": cannot open";
  return Runner(file).run(in, true);
}

std::string scene_commands(std::string const& text) {
  std::istringstream in(text);
  return Runner("commands").run(in, false);
}

void scene_draw() {
  gpu2d_vblank();
  for (int v = 0; v < kScreenHeight; ++v) gpu2d_line(v);
}

bool picture_load(std::string const& path, Picture& out) {
  int n = 0;
  stbi_uc* px = stbi_load(path.c_str(), &out.w, &out.h, &n, 3);
  if (!px) return false;
  out.rgb.assign(px, px + static_cast<size_t>(out.w) * out.h * 3);
  stbi_image_free(px);
  return true;
}

u64 picture_hash(Picture const& p) {
  u64 h = 0xCBF29CE484222325ull;
  auto mix = [&h](u8 b) {
    h ^= b;
    h *= 0x100000001B3ull;
  };
  for (int s = 0; s < 32; s += 8) mix(static_cast<u8>(p.w >> s));
  for (int s = 0; s < 32; s += 8) mix(static_cast<u8>(p.h >> s));
  for (u8 b : p.rgb) mix(b);
  return h;
}

bool picture_save_compressed(std::string const& path, Picture const& p) {
  std::vector<u8> raw;
  for (int y = 0; y < p.h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), p.rgb.begin() + static_cast<long>(y) * p.w * 3,
               p.rgb.begin() + static_cast<long>(y + 1) * p.w * 3);
  }
  uLongf zn = compressBound(raw.size());
  std::vector<u8> z(zn);
  if (compress2(z.data(), &zn, raw.data(), raw.size(), 9) != Z_OK) return false;
  z.resize(zn);
  std::vector<u8> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [](std::vector<u8>& o, u32 x) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<u8>(x >> s));
  };
  auto chunk = [&](char const* type, std::vector<u8> const& d) {
    be32(f, static_cast<u32>(d.size()));
    size_t at = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), d.begin(), d.end());
    be32(f, static_cast<u32>(crc32(0, f.data() + at, static_cast<uInt>(f.size() - at))));
  };
  std::vector<u8> ihdr;
  be32(ihdr, static_cast<u32>(p.w));
  be32(ihdr, static_cast<u32>(p.h));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  return std::fclose(out) == 0 && ok;
}

bool picture_save_diff(std::string const& path, Picture const& got, Picture const& want) {
  Picture d = got;
  for (size_t i = 0; i + 2 < got.rgb.size(); i += 3) {
    bool same = i + 2 < want.rgb.size() && got.rgb[i] == want.rgb[i] && got.rgb[i + 1] == want.rgb[i + 1] &&
                got.rgb[i + 2] == want.rgb[i + 2];
    u8 grey = static_cast<u8>((got.rgb[i] + got.rgb[i + 1] + got.rgb[i + 2]) / 12);
    d.rgb[i] = same ? grey : 255;
    d.rgb[i + 1] = same ? grey : 0;
    d.rgb[i + 2] = same ? grey : 0;
  }
  return picture_save_compressed(path, d);
}

std::vector<std::string> scene_names(std::string const& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string test_out_dir() {
  std::string d = std::string(STAGEHAND_BUILD_DIR) + "/test-out";
  mkdir(d.c_str(), 0755);
  d += "/video";
  mkdir(d.c_str(), 0755);
  return d;
}
