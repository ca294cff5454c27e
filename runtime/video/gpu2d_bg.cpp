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

// A 4-bit tile row with its eight pixels in the opposite order.
inline u32 mirror4(u32 v) {
  v = __builtin_bswap32(v);
  return ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
}

void bg_text(Line const& l, int bg, int line, u32* out) {
  u32 c = reg16(l, 0x08 + 2u * bg);
  u32 h = reg16(l, 0x10 + 4u * bg) & 0x1FF;
  u32 o = reg16(l, 0x12 + 4u * bg) & 0x1FF;
  u32 screen = ((c >> 8) & 31) * 0x800;
  u32 chars = ((c >> 2) & 15) * 0x4000;
  if (l.engine == 0) {
    screen += ((l.dispcnt >> 27) & 7) * 0x10000;
    chars += ((l.dispcnt >> 24) & 7) * 0x10000;
  }
  u32 y = static_cast<u32>(line) + o;
  bool wide = c & 0x4000;
  u32 q = ((c & 0x8000) && (y & 0x100)) ? (wide ? 2 : 1) : 0;
  u32 row_base = screen + ((y & 255) >> 3) * 64 + 0x800 * q;
  u32 fine_y = y & 7;
  bool c256 = c & 0x80;
  bool xpal = c256 && (l.dispcnt & (1u << 30));
  u32 xpal_page = ((bg < 2 && (c & 0x2000)) ? 1 : 0) + static_cast<u32>(bg) / 2;
  u32 xpal_base = static_cast<u32>(bg % 2) * 4096;
  int region = l.bg_region;
  u32 const(*words)[256] = bg_words(l);
  u32 const* words8 = words[0];
  u32 const* words4 = words[1];

  // The pages this line reads: the map row of each of the two screen
  // blocks, and the character block (1,024 tiles of 32 or 64 bytes). A
  // 2 KiB map block never straddles a page; the character base starts one.
  VramPage const* map_page[2] = {&vram_region_page(region, row_base),
                                 &vram_region_page(region, row_base + 0x800)};
  u32 map_off[2] = {row_base & 0x3FFF, (row_base + 0x800) & 0x3FFF};
  VramPage const* char_page[4];
  for (u32 k = 0; k < 4; ++k) char_page[k] = &vram_region_page(region, chars + k * kVramPageSize);

  // Whole tiles from the one holding pixel 0: the first starts up to 7
  // words before out, the last ends up to 7 after.
  u32 u = h & ~7u;
  u32* px = out - static_cast<int>(h & 7);
  for (int t = (h & 7) ? 33 : 32; t > 0; --t, u += 8, px += 8) {
    int block = wide ? static_cast<int>((u >> 8) & 1) : 0;
    u32 entry = vram_page_read<u16>(*map_page[block], map_off[block] + ((u & 255) >> 3) * 2);
    u32 tile = entry & 0x3FF;
    u32 row = (entry & 0x800) ? 7 - fine_y : fine_y;
    bool hflip = entry & 0x400;
    u32 pal = entry >> 12;
    if (c256) {
      u32 off = tile * 64 + row * 8;
      u64 bits = vram_page_read<u64>(*char_page[off >> 14], off & 0x3FF8);
      if (hflip) bits = __builtin_bswap64(bits);
      if (xpal) {
        for (int k = 0; k < 8; ++k, bits >>= 8) {
          u32 idx = static_cast<u32>(bits) & 0xFF;
          px[k] = idx ? kOpaque | xpal_colour(l, xpal_page, xpal_base + pal * 256 + idx) : 0;
        }
      } else {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k, bits >>= 8) px[k] = words8[bits & 0xFF];
      }
    } else {
      u32 off = tile * 32 + row * 4;
      u32 bits = vram_page_read<u32>(*char_page[off >> 14], off & 0x3FFC);
      if (hflip) bits = mirror4(bits);
      u32 const* p = words4 + pal * 16;
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k, bits >>= 4) px[k] = p[bits & 0xF];
    }
  }
}

void bg_affine(Line const& l, int bg, int kind, u32* out) {
  u32 c = reg16(l, 0x08 + 2u * bg);
  i32 pa = static_cast<i16>(reg16(l, 0x10u * bg));
  i32 pc = static_cast<i16>(reg16(l, 0x10u * bg + 4));
  i32 X = g_ref[l.engine][(bg - 2) * 2];
  i32 Y = g_ref[l.engine][(bg - 2) * 2 + 1];
  u32 size = (c >> 14) & 3;
  bool wrap = c & 0x2000;
  int region = l.bg_region;

  // 0 affine, 1 affine with 16-bit entries, 2 256-colour bitmap, 3 direct
  // colour bitmap, 4 large bitmap.
  int form;
  u32 width, height;
  if (kind == 1) {
    form = 0;
  } else if (kind == 3) {
    form = 4;
  } else {
    form = !(c & 0x80) ? 1 : (c & 0x04) ? 3 : 2;
  }
  if (form <= 1) {
    width = height = 128u << size;
  } else if (form == 4) {
    width = (size & 1) ? 1024 : 512;
    height = (size & 1) ? 512 : 1024;
  } else {
    static constexpr u32 kBw[4] = {128, 256, 512, 512}, kBh[4] = {128, 256, 256, 512};
    width = kBw[size];
    height = kBh[size];
  }
  u32 screen = ((c >> 8) & 31) * 0x800;
  u32 chars = ((c >> 2) & 15) * 0x4000;
  if (l.engine == 0 && form <= 1) {
    screen += ((l.dispcnt >> 27) & 7) * 0x10000;
    chars += ((l.dispcnt >> 24) & 7) * 0x10000;
  }
  u32 bitmap = ((c >> 8) & 31) * 0x4000;
  bool xpal = l.dispcnt & (1u << 30);
  u32 xpal_base = static_cast<u32>(bg % 2) * 4096;
  u32 tiles_wide = width / 8;
  u32 const* words = bg_words(l)[0];

  for (int x = 0; x < kScreenWidth; ++x, X += pa, Y += pc) {
    i32 sx = X >> 8, sy = Y >> 8;
    u32 px, py;
    if (wrap) {
      px = static_cast<u32>(sx) & (width - 1);
      py = static_cast<u32>(sy) & (height - 1);
    } else {
      if (sx < 0 || sy < 0 || static_cast<u32>(sx) >= width || static_cast<u32>(sy) >= height) {
        out[x] = 0;
        continue;
      }
      px = static_cast<u32>(sx);
      py = static_cast<u32>(sy);
    }
    u32 v = 0;
    switch (form) {
      case 0: {
        u32 tile = vram_read8(region, screen + (py / 8) * tiles_wide + px / 8);
        u32 idx = vram_read8(region, chars + tile * 64 + (py & 7) * 8 + (px & 7));
        v = words[idx];
        break;
      }
      case 1: {
        u32 entry = vram_read16(region, screen + ((py / 8) * tiles_wide + px / 8) * 2);
        u32 row = (entry & 0x800) ? 7 - (py & 7) : (py & 7);
        u32 col = (entry & 0x400) ? 7 - (px & 7) : (px & 7);
        u32 idx = vram_read8(region, chars + (entry & 0x3FF) * 64 + row * 8 + col);
        if (idx) v = xpal ? kOpaque | xpal_colour(l, 1, xpal_base + (entry >> 12) * 256 + idx) : words[idx];
        break;
      }
      case 2: {
        u32 idx = vram_read8(region, bitmap + py * width + px);
        v = words[idx];
        break;
      }
      case 3: {
        u32 h = vram_read16(region, bitmap + (py * width + px) * 2);
        if (h & 0x8000) v = kOpaque | rgb666(h);
        break;
      }
      default: {
        u32 idx = vram_read8(region, py * width + px);
        v = words[idx];
        break;
      }
    }
    out[x] = v;
  }
}

}  // namespace gpu2d_detail
