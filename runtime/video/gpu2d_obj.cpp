// The object pass of a 2D engine line: normal, affine, semi-transparent,
// OBJ-window and bitmap objects. All 128 objects are drawn on every line.
// Fetches wrap at the object region's page count like background fetches,
// so no tile or bitmap number reads outside VRAM.
//
// The front-most object pixel is the one of the lowest priority and, among
// equal priorities, the lowest OAM index. Objects are drawn in that order,
// each only into the pixels no earlier object has taken (a coverage mask),
// so a pixel is fetched once however many objects overlap it.
#include <algorithm>

#include "gpu2d_line.h"

namespace gpu2d_detail {

namespace {

constexpr u8 kW[3][4] = {{8, 16, 32, 64}, {16, 32, 32, 64}, {8, 8, 16, 32}};
constexpr u8 kH[3][4] = {{8, 16, 32, 64}, {8, 8, 16, 32}, {16, 32, 32, 64}};

struct Obj {
  u32 w, h;
  u32 tile;
  u32 pal;
  u32 prio;
  u32 mode;  // 0 normal, 1 semi-transparent, 2 OBJ window, 3 bitmap
  u32 alpha;
  bool c256;
  u32 const (*words)[256];  // the object palette as line words
};

// Colour word of texel (s, t) of a tiled object; 0 when transparent.
inline u32 tiled_texel(Line const& l, Obj const& o, u32 s, u32 t) {
  u32 b = o.c256 ? 64 : 32;
  u32 addr;
  if (l.dispcnt & 0x10)
    addr = o.tile * (32u << ((l.dispcnt >> 20) & 3)) + (s / 8 + (o.w / 8) * (t / 8)) * b;
  else
    addr = o.tile * 32 + (t / 8) * 1024 + (s / 8) * b;
  if (o.c256) {
    u32 idx = vram_read8(l.obj_region, addr + (t & 7) * 8 + (s & 7));
    if (!idx) return 0;
    if (l.dispcnt & (1u << 31))
      return kOpaque | rgb666(vram_read16(l.obj_xpal_region, (o.pal * 256 + idx) * 2));
    return o.words[0][idx];
  }
  u32 byte = vram_read8(l.obj_region, addr + (t & 7) * 4 + (s & 7) / 2);
  u32 idx = (s & 1) ? byte >> 4 : byte & 15;
  return o.words[1][o.pal * 16 + idx];
}

// 15-bit value of texel (s, t) of a bitmap object.
inline u32 bitmap_texel(Line const& l, Obj const& o, u32 s, u32 t) {
  u32 addr;
  if (l.dispcnt & 0x40) {
    addr = o.tile * (128u << ((l.dispcnt >> 22) & 1)) + (s + o.w * t) * 2;
  } else {
    bool wide = l.dispcnt & 0x20;
    u32 n = wide ? 31 : 15;
    addr = (o.tile & n) * 16 + (o.tile & ~n) * 128 + s * 2 + t * (wide ? 512 : 256);
  }
  return vram_read16(l.obj_region, addr);
}

// Pixels taken: [0] by the object layer, [1] by the OBJ window.
struct Cover {
  u64 bits[2][kScreenWidth / 64];
};

inline void put(Line& l, Obj const& o, Cover& c, int x, u32 v) {
  if (o.mode == 2) {
    l.obj_win[x] = 1;
  } else {
    l.obj[x] = v;
    l.obj_prio[x] = static_cast<u8>(o.prio);
  }
  c.bits[o.mode == 2][x >> 6] |= u64{1} << (x & 63);
}

// Pixel x, free so far, taken with word w where take is 1 and else written
// as free again, so that no branch is needed per pixel. taken: the cover
// bits of the object layer or, with window, of the OBJ window.
inline void put_free(Line& l, u64* taken, bool window, int x, u32 w, u32 take, u8 prio) {
  u32 m = 0u - take;
  if (window) {
    l.obj_win[x] = static_cast<u8>(take);
  } else {
    l.obj[x] = w & m;
    l.obj_prio[x] = static_cast<u8>(4 ^ ((4 ^ prio) & m));
  }
  taken[x >> 6] |= u64{take} << (x & 63);
}

// Calls f(x0, x1) for each run of pixels in [a, b) that bits leaves free.
template <typename F>
inline void free_runs(u64 const* bits, int a, int b, F f) {
  int x = a;
  while (x < b) {
    u64 free = ~bits[x >> 6] >> (x & 63);
    if (!free) {
      x = (x | 63) + 1;
      continue;
    }
    x += __builtin_ctzll(free);
    if (x >= b) return;
    int e = x;
    for (;;) {
      u64 taken = bits[e >> 6] >> (e & 63);
      if (taken) {
        e += __builtin_ctzll(taken);
        break;
      }
      e = (e | 63) + 1;
      if (e >= b) break;
    }
    if (e > b) e = b;
    f(x, e);
    x = e;
  }
}

// The pixel of texel (s, t) of any object at x.
inline void plot(Line& l, Obj const& o, Cover& c, int x, u32 s, u32 t) {
  if (o.mode == 3) {
    u32 v = bitmap_texel(l, o, s, t);
    if (v & 0x8000) put(l, o, c, x, kOpaque | kBitmapObj | o.alpha << 24 | rgb666(v));
    return;
  }
  u32 v = tiled_texel(l, o, s, t);
  if (v) put(l, o, c, x, v | (o.mode == 1 ? kSemi : 0));
}

// Columns j0..j1-1 of texel row t of a tiled object that is not affine,
// one tile row fetched for every 8 texels.
void tiled_row(Line& l, Obj const& o, Cover& c, int X, int j0, int j1, u32 t, bool hflip) {
  bool ext = o.c256 && (l.dispcnt & (1u << 31));
  u32 const* words = o.c256 ? o.words[0] : o.words[1] + o.pal * 16;
  u32 set = o.mode == 1 ? kSemi : 0;
  bool window = o.mode == 2;
  u64* taken = c.bits[window];
  u8 prio = static_cast<u8>(o.prio);
  for (int j = j0; j < j1;) {
    u32 s = hflip ? o.w - 1 - static_cast<u32>(j) : static_cast<u32>(j);
    // The texels of s's tile row, s's texel first along the screen.
    u32 b = o.c256 ? 64 : 32;
    u32 addr = (l.dispcnt & 0x10)
                   ? o.tile * (32u << ((l.dispcnt >> 20) & 3)) + (s / 8 + (o.w / 8) * (t / 8)) * b
                   : o.tile * 32 + (t / 8) * 1024 + (s / 8) * b;
    int step = hflip ? -1 : 1;
    int n = static_cast<int>(hflip ? (s & 7) + 1 : 8 - (s & 7));
    if (n > j1 - j) n = j1 - j;
    if (n == 8 && !ext) {
      // A whole tile row: its texels in screen order, at fixed places.
      auto whole_row = [&](u64 row, int size, u32 mask) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
          u32 v = words[(row >> (size * k)) & mask];
          put_free(l, taken, window, X + j + k, v | set, v >> 31, prio);
        }
      };
      if (o.c256) {
        u64 row = vram_read64(l.obj_region, addr + (t & 7) * 8);
        whole_row(hflip ? __builtin_bswap64(row) : row, 8, 0xFF);
      } else {
        u32 row = vram_read32(l.obj_region, addr + (t & 7) * 4);
        whole_row(hflip ? mirror4(row) : row, 4, 15);
      }
      j += n;
      continue;
    }
    u32 idx[8];
    if (o.c256) {
      u64 bits = vram_read64(l.obj_region, addr + (t & 7) * 8);
      for (int k = 0; k < n; ++k) idx[k] = static_cast<u32>(bits >> (8 * ((s & 7) + step * k))) & 0xFF;
    } else {
      u32 bits = vram_read32(l.obj_region, addr + (t & 7) * 4);
      for (int k = 0; k < n; ++k) idx[k] = (bits >> (4 * ((s & 7) + step * k))) & 15;
    }
    if (ext) {
      for (int k = 0; k < n; ++k) {
        u32 i = idx[k];
        if (i)
          put(l, o, c, X + j + k,
              kOpaque | rgb666(vram_read16(l.obj_xpal_region, (o.pal * 256 + i) * 2)) | set);
      }
    } else {
      for (int k = 0; k < n; ++k) {
        u32 v = words[idx[k]];
        put_free(l, taken, window, X + j + k, v | set, v >> 31, prio);
      }
    }
    j += n;
  }
}

// The texel bytes of a tiled object read straight from memory when all of
// them lie in pages of the object region that each a single bank holds,
// one after the other in memory; null otherwise. base: the object's first
// byte in the region.
u8 const* object_bytes(Line const& l, u32 base, u32 span) {
  VramPage const& p = vram_region_page(l.obj_region, base);
  if (p.count != 1) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(p.bank[0]);
  for (u32 page = (base >> 14) + 1; page <= (base + span - 1) >> 14; ++page) {
    VramPage const& q = vram_region_page(l.obj_region, page << 14);
    at += kVramPageSize;
    if (q.count != 1 || reinterpret_cast<uintptr_t>(q.bank[0]) != at) return nullptr;
  }
  return p.bank[0] + (base & 0x3FFF);
}

// a / b rounded down, b > 0.
i32 floor_div(i32 a, i32 b) { return a / b - (a % b != 0 && a < 0); }

// Narrows [k0, k1) to the k with lo <= a + p * k < hi.
// All values are far from the limits of i32: texel offsets of at most 64
// times 256, steps of at most 32,768 over at most 128 pixels.
void keep_inside(i32 a, i32 p, i32 lo, i32 hi, i64& k0, i64& k1) {
  if (p == 0) {
    if (a < lo || a >= hi) k1 = k0;
    return;
  }
  i32 first, last;  // the k of the first and last values inside
  if (p > 0) {
    first = -floor_div(a - lo, p);
    last = floor_div(hi - 1 - a, p);
  } else {
    first = -floor_div(hi - 1 - a, -p);
    last = floor_div(a - lo, -p);
  }
  k0 = std::max(k0, i64{first});
  k1 = std::min(k1, i64{last} + 1);
}

// Texels s = w/2 + (sx >> 8), t = h/2 + (tx >> 8) of the free pixels
// x0..x1-1, sx and tx advancing by pa and pc, read straight from the
// object's bytes (see object_bytes). Without a branch per pixel: texels
// outside the object or transparent leave their pixel free, and the texel
// offsets are masked so that no read leaves the object.
template <bool C256, bool Window>
void affine_bytes(Line& l, Obj const& o, Cover& c, u8 const* bytes, int x0, int x1, i32 sx, i32 tx, i32 pa,
                  i32 pc) {
  constexpr u32 b = C256 ? 64 : 32;
  u32 row_stride = (l.dispcnt & 0x10) ? (o.w / 8) * b : 1024;
  u32 const* words = C256 ? o.words[0] : o.words[1] + o.pal * 16;
  u32 set = o.mode == 1 ? kSemi : 0;
  u32 wm = o.w - 1, hm = o.h - 1;
  u8 prio = static_cast<u8>(o.prio);
  i32 s_mid = static_cast<i32>(o.w / 2), t_mid = static_cast<i32>(o.h / 2);
  u64* taken = c.bits[Window];
  for (int x = x0; x < x1; ++x, sx += pa, tx += pc) {
    u32 s = static_cast<u32>(s_mid + (sx >> 8)), t = static_cast<u32>(t_mid + (tx >> 8));
    u32 inside = static_cast<u32>(s <= wm) & static_cast<u32>(t <= hm);
    s &= wm;
    t &= hm;
    u32 at = (t / 8) * row_stride + (s / 8) * b;
    u32 v;
    if (C256)
      v = words[bytes[at + (t & 7) * 8 + (s & 7)]];
    else
      v = words[(bytes[at + (t & 7) * 4 + (s & 7) / 2] >> ((s & 1) * 4)) & 15];
    put_free(l, taken, Window, x, v | set, inside & (v >> 31), prio);
  }
}

// Columns j0..j1-1 of an affine object: texel s = w/2 + ((pa·dx + pb·dy) >> 8)
// and t = h/2 + ((pc·dx + pd·dy) >> 8) with dx = j − W/2, visiting only the
// columns whose texel lies inside the object and that are still free.
void affine(Line& l, Obj const& o, Cover& c, int X, int j0, int j1, i32 hw, i32 dy, i32 pa, i32 pb, i32 pc,
            i32 pd) {
  i32 sx0 = pa * (j0 - hw) + pb * dy, tx0 = pc * (j0 - hw) + pd * dy;
  i32 s_mid = static_cast<i32>(o.w / 2), t_mid = static_cast<i32>(o.h / 2);
  i64 k0 = 0, k1 = j1 - j0;
  keep_inside(sx0, pa, -256 * s_mid, 256 * (static_cast<i32>(o.w) - s_mid), k0, k1);
  keep_inside(tx0, pc, -256 * t_mid, 256 * (static_cast<i32>(o.h) - t_mid), k0, k1);
  if (k0 >= k1) return;
  u8 const* bytes = nullptr;
  if (o.mode != 3 && !(o.c256 && (l.dispcnt & (1u << 31)))) {
    bool one_d = l.dispcnt & 0x10;
    u32 b = o.c256 ? 64 : 32;
    u32 base = one_d ? o.tile * (32u << ((l.dispcnt >> 20) & 3)) : o.tile * 32;
    // the object's last byte: its last tile of its last tile row
    u32 span = one_d ? (o.w / 8) * (o.h / 8) * b : (o.h / 8 - 1) * 1024 + (o.w / 8) * b;
    bytes = object_bytes(l, base, span);
  }
  int first = X + j0;  // the screen column of j0
  free_runs(c.bits[o.mode == 2], first + static_cast<int>(k0), first + static_cast<int>(k1),
            [&](int x0, int x1) {
              i32 sx = sx0 + pa * (x0 - first), tx = tx0 + pc * (x0 - first);
              if (bytes) {
                if (o.c256)
                  (o.mode == 2 ? affine_bytes<true, true> : affine_bytes<true, false>)(l, o, c, bytes, x0, x1,
                                                                                       sx, tx, pa, pc);
                else
                  (o.mode == 2 ? affine_bytes<false, true> : affine_bytes<false, false>)(l, o, c, bytes, x0,
                                                                                         x1, sx, tx, pa, pc);
                return;
              }
              for (int x = x0; x < x1; ++x, sx += pa, tx += pc) {
                i32 s = s_mid + (sx >> 8), t = t_mid + (tx >> 8);
                if (s < 0 || t < 0 || static_cast<u32>(s) >= o.w || static_cast<u32>(t) >= o.h) continue;
                plot(l, o, c, x, static_cast<u32>(s), static_cast<u32>(t));
              }
            });
}

// The objects that can be drawn, in drawing order (priority, then OAM
// index), with their sizes; rebuilt only when the OAM it was made from has
// changed.
struct Entry {
  u16 a0, a1, a2;
  u16 w, h;  // texels
  u16 W, H;  // screen box (twice the texels for double size)
};
struct ObjectList {
  u8 from[0x400];
  bool made;
  int count;
  Entry entry[128];
  u64 lines[256][2];  // bit n: entry n covers the line
};
ObjectList g_lists[2];

ObjectList const& object_list(Line const& l) {
  ObjectList& ol = g_lists[l.engine];
  if (ol.made && std::memcmp(ol.from, l.oam, sizeof ol.from) == 0) return ol;
  std::memcpy(ol.from, l.oam, sizeof ol.from);
  ol.made = true;
  ol.count = 0;
  std::memset(ol.lines, 0, sizeof ol.lines);
  for (u32 prio = 0; prio < 4; ++prio) {
    for (u32 i = 0; i < 128; ++i) {
      u32 a0 = half(l.oam, i * 4u), a1 = half(l.oam, i * 4u + 1), a2 = half(l.oam, i * 4u + 2);
      u32 kind = (a0 >> 8) & 3;  // bit 0 affine, with it bit 1 double size; 2 hidden
      u32 shape = a0 >> 14;
      if (kind == 2 || shape == 3 || ((a2 >> 10) & 3) != prio) continue;
      Entry& e = ol.entry[ol.count++];
      e.a0 = static_cast<u16>(a0);
      e.a1 = static_cast<u16>(a1);
      e.a2 = static_cast<u16>(a2);
      e.w = kW[shape][a1 >> 14];
      e.h = kH[shape][a1 >> 14];
      u32 d = kind == 3 ? 1 : 0;
      e.W = static_cast<u16>(e.w << d);
      e.H = static_cast<u16>(e.h << d);
      int n = ol.count - 1;
      for (u32 r = 0; r < e.H; ++r) ol.lines[(a0 + r) & 255][n >> 6] |= u64{1} << (n & 63);
    }
  }
  return ol;
}

}  // namespace

void sprites(Line& l, int line) {
  ObjectList const& ol = object_list(l);
  if (!ol.count) return;
  u32 const(*words)[256] = obj_words(l);
  Cover c{};
  u64 const* on = ol.lines[line];
  for (int word = 0; word < 2; ++word) {
    for (u64 bits = on[word]; bits; bits &= bits - 1) {
      Entry const& e = ol.entry[word * 64 + __builtin_ctzll(bits)];
      u32 a0 = e.a0, a1 = e.a1, a2 = e.a2;
      u32 r = static_cast<u32>(line - static_cast<int>(a0 & 0xFF)) & 255;
      if (a0 & 0x1000) nds_once("2d", 1, "2D: a mosaic sprite (mosaic is not drawn)");
      Obj o;
      o.w = e.w;
      o.h = e.h;
      o.mode = (a0 >> 10) & 3;
      o.alpha = a2 >> 12;
      if (o.mode == 3 && o.alpha == 0) continue;
      o.tile = a2 & 0x3FF;
      o.prio = (a2 >> 10) & 3;
      o.pal = a2 >> 12;
      o.c256 = a0 & 0x2000;
      o.words = words;
      int X = static_cast<i32>(a1 << 23) >> 23;  // 9 bits, signed
      int j0 = X < 0 ? -X : 0;
      int j1 = e.W;
      if (X + j1 > kScreenWidth) j1 = kScreenWidth - X;
      if (j0 >= j1) continue;
      if (o.mode != 2) {
        l.obj_lo[o.prio] = std::min(l.obj_lo[o.prio], X + j0);
        l.obj_hi[o.prio] = std::max(l.obj_hi[o.prio], X + j1);
      }
      if (a0 & 0x100) {
        u32 group = (a1 >> 9) & 31;
        i32 pa = static_cast<i16>(half(l.oam, group * 16 + 3));
        i32 pb = static_cast<i16>(half(l.oam, group * 16 + 7));
        i32 pc = static_cast<i16>(half(l.oam, group * 16 + 11));
        i32 pd = static_cast<i16>(half(l.oam, group * 16 + 15));
        i32 dy = static_cast<i32>(r) - static_cast<i32>(e.H / 2);
        affine(l, o, c, X, j0, j1, static_cast<i32>(e.W / 2), dy, pa, pb, pc, pd);
        continue;
      }
      u32 t = (a1 & 0x2000) ? o.h - 1 - r : r;
      bool hflip = a1 & 0x1000;
      free_runs(c.bits[o.mode == 2], X + j0, X + j1, [&](int x0, int x1) {
        if (o.mode != 3) {
          tiled_row(l, o, c, X, x0 - X, x1 - X, t, hflip);
          return;
        }
        for (int x = x0; x < x1; ++x) {
          u32 j = static_cast<u32>(x - X);
          plot(l, o, c, x, hflip ? o.w - 1 - j : j, t);
        }
      });
    }
  }
}

}  // namespace gpu2d_detail
