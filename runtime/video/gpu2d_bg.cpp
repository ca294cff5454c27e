// Background lines of the 2D engines: text, affine, extended affine and the
// bitmap kinds. All fetches go through the engine's background region with
// page numbers wrapping at the region's page count.
#include "gpu2d_line.h"

namespace gpu2d_detail {

namespace {

// Extended-palette colour: slot page and halfword index within it.
inline u32 xpal_colour(Line const& l, u32 page, u32 index) {
  return rgb666(vram_read16(l.bg_xpal_region, page * kVramPageSize + index * 2));
}

}  // namespace

namespace {

// A page of VRAM as a line's text background reads it: through its banks
// (several ORed), or straight from its one bank or from zeros.
struct BankedPage {
  VramPage const* p;
  template <typename T>
  T read(u32 o) const {
    return vram_page_read<T>(*p, o);
  }
};
struct PlainPage {
  u8 const* p;
  template <typename T>
  T read(u32 o) const {
    T v;
    std::memcpy(&v, p + o, sizeof v);
    return v;
  }
};

// What stays the same along a text background line.
struct Text {
  u32 h, fine_y;
  bool wide, c256, xpal;
  u32 xpal_page, xpal_base;
  u32 map_off[2];
};

// In two passes: the rows of the wanted tiles are read first, with no work
// waiting on each read, so that the reads overlap; then they become words.
template <bool C256, typename Page>
void text_tiles(Line const& l, Text const& s, Page const (&map)[2], Page const (&chars)[4], u8 const* need,
                u32* out) {
  // Whole tiles from the one holding pixel 0: the first starts up to 7
  // words before out, the last ends up to 7 after.
  u32 u = s.h & ~7u;
  u32* first = out - static_cast<int>(s.h & 7);
  u8 const* nx = need - static_cast<int>(s.h & 7);
  int tiles = (s.h & 7) ? 33 : 32;
  u64 rows[33];
  u8 pals[33], at[33];
  u32 used = 0;  // bit p: palette p is used
  int n = 0;
  for (int t = 0; t < tiles; ++t, u += 8) {
    u64 wanted;
    std::memcpy(&wanted, nx + 8 * t, 8);
    if (!wanted) continue;
    u32 block = s.wide ? (u >> 8) & 1 : 0;
    u32 entry = map[block].template read<u16>(s.map_off[block] + ((u & 255) >> 3) * 2);
    u32 tile = entry & 0x3FF;
    // Flips without a branch: the map entries follow no pattern.
    u32 row = s.fine_y ^ (((entry >> 11) & 1) * 7);
    bool hflip = entry & 0x400;
    u32 pal = entry >> 12;
    u64 bits;
    if (C256) {
      u32 off = tile * 64 + row * 8;
      bits = chars[off >> 14].template read<u64>(off & 0x3FF8);
      u64 flip = 0 - u64{hflip};
      bits = (__builtin_bswap64(bits) & flip) | (bits & ~flip);
    } else {
      u32 off = tile * 32 + row * 4;
      u32 b = chars[off >> 14].template read<u32>(off & 0x3FFC);
      u32 flip = 0u - u32{hflip};
      bits = (mirror4(b) & flip) | (b & ~flip);
    }
    rows[n] = bits;
    pals[n] = static_cast<u8>(pal);
    at[n] = static_cast<u8>(t);
    used |= 1u << pal;
    ++n;
  }
  if (C256) {
    if (s.xpal) {
      for (int i = 0; i < n; ++i) {
        u32* px = first + 8 * at[i];
        u64 bits = rows[i];
        for (int k = 0; k < 8; ++k, bits >>= 8) {
          u32 idx = static_cast<u32>(bits) & 0xFF;
          px[k] = idx ? kOpaque | xpal_colour(l, s.xpal_page, s.xpal_base + pals[i] * 256u + idx) : 0;
        }
      }
      return;
    }
    u32 const* words8 = bg_words(l)[0];
    for (int i = 0; i < n; ++i) {
      u32* px = first + 8 * at[i];
      u64 bits = rows[i];
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k, bits >>= 8) px[k] = words8[bits & 0xFF];
    }
    return;
  }
  u32 missing = used & ~u32{g_palette_words[l.engine][0].pairs_made};
  for (; missing; missing &= missing - 1) make_bg_pairs(l.engine, static_cast<u32>(__builtin_ctz(missing)));
  u64 const(*pairs_of)[256] = g_bg_pairs[l.engine];
  for (int i = 0; i < n; ++i) {
    u32* px = first + 8 * at[i];
    u64 const* pairs = pairs_of[pals[i]];
    u32 bits = static_cast<u32>(rows[i]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k, bits >>= 8) std::memcpy(px + 2 * k, &pairs[bits & 0xFF], 8);
  }
}

template <typename Page>
void text_tiles(Line const& l, Text const& s, Page const (&map)[2], Page const (&chars)[4], u8 const* need,
                u32* out) {
  if (s.c256)
    text_tiles<true>(l, s, map, chars, need, out);
  else
    text_tiles<false>(l, s, map, chars, need, out);
}

}  // namespace

void bg_text(Line const& l, int bg, int line, u8 const* need, u32* out) {
  u32 c = reg16(l, 0x08 + 2u * bg);
  Text s;
  s.h = reg16(l, 0x10 + 4u * bg) & 0x1FF;
  u32 o = reg16(l, 0x12 + 4u * bg) & 0x1FF;
  u32 screen = ((c >> 8) & 31) * 0x800;
  u32 chars = ((c >> 2) & 15) * 0x4000;
  if (l.engine == 0) {
    screen += ((l.dispcnt >> 27) & 7) * 0x10000;
    chars += ((l.dispcnt >> 24) & 7) * 0x10000;
  }
  u32 y = static_cast<u32>(line) + o;
  s.wide = c & 0x4000;
  u32 q = ((c & 0x8000) && (y & 0x100)) ? (s.wide ? 2 : 1) : 0;
  u32 row_base = screen + ((y & 255) >> 3) * 64 + 0x800 * q;
  s.fine_y = y & 7;
  s.c256 = c & 0x80;
  s.xpal = s.c256 && (l.dispcnt & (1u << 30));
  s.xpal_page = ((bg < 2 && (c & 0x2000)) ? 1 : 0) + static_cast<u32>(bg) / 2;
  s.xpal_base = static_cast<u32>(bg % 2) * 4096;
  int region = l.bg_region;

  // The pages this line reads: the map row of each of the two screen
  // blocks, and the character block (1,024 tiles of 32 or 64 bytes). A
  // 2 KiB map block never straddles a page; the character base starts one.
  VramPage const* pages[6] = {&vram_region_page(region, row_base),
                              &vram_region_page(region, row_base + 0x800)};
  s.map_off[0] = row_base & 0x3FFF;
  s.map_off[1] = (row_base + 0x800) & 0x3FFF;
  for (u32 k = 0; k < 4; ++k) pages[2 + k] = &vram_region_page(region, chars + k * kVramPageSize);
  bool plain = true;
  for (VramPage const* p : pages) plain = plain && p->count <= 1;
  if (plain) {
    auto of = [&](int k) { return PlainPage{pages[k]->count ? pages[k]->bank[0] : g_zero_page}; };
    PlainPage const map[2] = {of(0), of(1)};
    PlainPage const tiles[4] = {of(2), of(3), of(4), of(5)};
    text_tiles(l, s, map, tiles, need, out);
  } else {
    BankedPage const map[2] = {{pages[0]}, {pages[1]}};
    BankedPage const tiles[4] = {{pages[2]}, {pages[3]}, {pages[4]}, {pages[5]}};
    text_tiles(l, s, map, tiles, need, out);
  }
}

namespace {

// Background memory through the region (pages of several banks ORed) or
// through a line's flat page pointers.
struct RegionMemory {
  int region;
  u32 read8(u32 o) const { return vram_read8(region, o); }
  u32 read16(u32 o) const { return vram_read16(region, o); }
};
struct FlatMemory {
  FlatPages const* f;
  u32 read8(u32 o) const { return flat_read<u8>(*f, o); }
  u32 read16(u32 o) const { return flat_read<u16>(*f, o); }
};

// What stays the same along an affine or bitmap background line.
struct Affine {
  i32 X, Y, pa, pc;
  u32 width, height;
  u32 screen, chars, bitmap;
  u32 tiles_wide;
  bool xpal;
  u32 xpal_base;
  u32 const* words;
};

// Forms: 0 affine, 1 affine with 16-bit entries, 2 256-colour bitmap, 3
// direct colour bitmap, 4 large bitmap.
template <int Form, bool Wrap, typename Memory>
void affine_line(Line const& l, Affine const& a, Memory mem, u8 const* need, u32* out) {
  i32 X = a.X, Y = a.Y;
  for (int x = 0; x < kScreenWidth; ++x, X += a.pa, Y += a.pc) {
    if (!need[x]) continue;
    i32 sx = X >> 8, sy = Y >> 8;
    u32 px, py;
    if (Wrap) {
      px = static_cast<u32>(sx) & (a.width - 1);
      py = static_cast<u32>(sy) & (a.height - 1);
    } else {
      if (sx < 0 || sy < 0 || static_cast<u32>(sx) >= a.width || static_cast<u32>(sy) >= a.height) {
        out[x] = 0;
        continue;
      }
      px = static_cast<u32>(sx);
      py = static_cast<u32>(sy);
    }
    u32 v = 0;
    if (Form == 0) {
      u32 tile = mem.read8(a.screen + (py / 8) * a.tiles_wide + px / 8);
      v = a.words[mem.read8(a.chars + tile * 64 + (py & 7) * 8 + (px & 7))];
    } else if (Form == 1) {
      u32 entry = mem.read16(a.screen + ((py / 8) * a.tiles_wide + px / 8) * 2);
      u32 row = (entry & 0x800) ? 7 - (py & 7) : (py & 7);
      u32 col = (entry & 0x400) ? 7 - (px & 7) : (px & 7);
      u32 idx = mem.read8(a.chars + (entry & 0x3FF) * 64 + row * 8 + col);
      if (idx)
        v = a.xpal ? kOpaque | xpal_colour(l, 1, a.xpal_base + (entry >> 12) * 256 + idx) : a.words[idx];
    } else if (Form == 2) {
      v = a.words[mem.read8(a.bitmap + py * a.width + px)];
    } else if (Form == 3) {
      u32 h = mem.read16(a.bitmap + (py * a.width + px) * 2);
      if (h & 0x8000) v = kOpaque | rgb666(h);
    } else {
      v = a.words[mem.read8(py * a.width + px)];
    }
    out[x] = v;
  }
}

template <int Form, typename Memory>
void affine_form(Line const& l, Affine const& a, bool wrap, Memory mem, u8 const* need, u32* out) {
  if (wrap)
    affine_line<Form, true>(l, a, mem, need, out);
  else
    affine_line<Form, false>(l, a, mem, need, out);
}

template <typename Memory>
void affine_any(Line const& l, Affine const& a, int form, bool wrap, Memory mem, u8 const* need, u32* out) {
  switch (form) {
    case 0:
      affine_form<0>(l, a, wrap, mem, need, out);
      break;
    case 1:
      affine_form<1>(l, a, wrap, mem, need, out);
      break;
    case 2:
      affine_form<2>(l, a, wrap, mem, need, out);
      break;
    case 3:
      affine_form<3>(l, a, wrap, mem, need, out);
      break;
    default:
      affine_form<4>(l, a, wrap, mem, need, out);
      break;
  }
}

}  // namespace

void bg_affine(Line const& l, int bg, int kind, u8 const* need, u32* out) {
  u32 c = reg16(l, 0x08 + 2u * bg);
  Affine a;
  a.pa = static_cast<i16>(reg16(l, 0x10u * bg));
  a.pc = static_cast<i16>(reg16(l, 0x10u * bg + 4));
  a.X = g_ref[l.engine][(bg - 2) * 2];
  a.Y = g_ref[l.engine][(bg - 2) * 2 + 1];
  u32 size = (c >> 14) & 3;
  bool wrap = c & 0x2000;

  int form;
  if (kind == 1) {
    form = 0;
  } else if (kind == 3) {
    form = 4;
  } else {
    form = !(c & 0x80) ? 1 : (c & 0x04) ? 3 : 2;
  }
  if (form <= 1) {
    a.width = a.height = 128u << size;
  } else if (form == 4) {
    a.width = (size & 1) ? 1024 : 512;
    a.height = (size & 1) ? 512 : 1024;
  } else {
    static constexpr u32 kBw[4] = {128, 256, 512, 512}, kBh[4] = {128, 256, 256, 512};
    a.width = kBw[size];
    a.height = kBh[size];
  }
  a.screen = ((c >> 8) & 31) * 0x800;
  a.chars = ((c >> 2) & 15) * 0x4000;
  if (l.engine == 0 && form <= 1) {
    a.screen += ((l.dispcnt >> 27) & 7) * 0x10000;
    a.chars += ((l.dispcnt >> 24) & 7) * 0x10000;
  }
  a.bitmap = ((c >> 8) & 31) * 0x4000;
  a.xpal = l.dispcnt & (1u << 30);
  a.xpal_base = static_cast<u32>(bg % 2) * 4096;
  a.tiles_wide = a.width / 8;
  a.words = bg_words(l)[0];

  FlatPages f;
  flat_pages(l.bg_region, f);
  if (f.made)
    affine_any(l, a, form, wrap, FlatMemory{&f}, need, out);
  else
    affine_any(l, a, form, wrap, RegionMemory{l.bg_region}, need, out);
}

}  // namespace gpu2d_detail
