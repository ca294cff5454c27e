// Shared between the 2D engine's source files: the per-line work record and
// the small fetch helpers. Not for use outside the 2D engine.
#pragma once

#include <cstring>

#include "gpu2d.h"
#include "machine/mmio.h"
#include "video.h"

namespace gpu2d_detail {

// Line pixel words (obj, buf, top, below): bits 0-17 colour, bit 31 opaque,
// 0xC0000000 the 3D layer, bit 29 a semi-transparent object, bit 28 a bitmap
// object with its alpha in bits 24-27. The backdrop is the colour alone.
// In top and below, bits 20-22 hold the layer id of the pixel (0-3 BG0-BG3,
// 4 OBJ, 5 backdrop), so that stacking moves one word a pixel.
constexpr u32 kOpaque = 0x80000000u;
constexpr u32 k3dLayer = 0xC0000000u;
constexpr u32 kSemi = 0x20000000u;
constexpr u32 kBitmapObj = 0x10000000u;
constexpr u32 kColour = 0x3FFFFu;
constexpr int kLayerShift = 20;
inline u32 layer_of(u32 word) { return (word >> kLayerShift) & 7; }

enum : u8 { kLayerObj = 4, kLayerBackdrop = 5 };

struct Line {
  i32 engine;
  u32 reg_base;
  u32 dispcnt;
  i32 bg_region;
  i32 obj_region;
  i32 bg_xpal_region;
  i32 obj_xpal_region;
  u8 const* palette;  // 256 background colours, then 256 object colours
  u8 const* oam;
  u8 win_bits[kScreenWidth];
  u32 obj[kScreenWidth];
  u8 obj_prio[kScreenWidth];
  u8 obj_win[kScreenWidth];
  u32 top[kScreenWidth];  // with the layer ids of top_layer and below_layer
  u32 below[kScreenWidth];
  // The engine's background and object palettes as opaque line words, built
  // once a line before the first layer that needs them: [0] indexed by a
  // 256-colour index, [1] by palette·16 + a 16-colour index; transparent
  // indices (0) give 0, so that fetching needs no test.
  u32 bg_words[2][256];
  u32 obj_words[2][256];
  bool bg_words_ok;
  bool obj_words_ok;
};

// Internal reference points BG2X, BG2Y, BG3X, BG3Y of each engine.
extern i32 g_ref[2][4];

inline u16 reg16(Line const& l, u32 off) { return io_reg16(9, l.reg_base + off); }

inline u32 half(u8 const* base, u32 index) {
  u16 h;
  std::memcpy(&h, base + index * 2, 2);
  return h;
}

// DS 15-bit colour to RGB666, each 5-bit channel doubled.
inline u32 rgb666(u32 c) { return ((c & 0x1Fu) << 1) | ((c & 0x3E0u) << 2) | ((c & 0x7C00u) << 3); }

inline u32 bg_colour(Line const& l, u32 index) { return rgb666(half(l.palette, index)); }
inline u32 obj_colour(Line const& l, u32 index) { return rgb666(half(l.palette, 256 + index)); }

inline void palette_words(u8 const* pal, u32 (*out)[256]) {
  for (u32 i = 0; i < 256; ++i) {
    u32 w = kOpaque | rgb666(half(pal, i));
    out[0][i] = w;
    out[1][i] = (i & 15) ? w : 0;
  }
  out[0][0] = 0;
}
inline u32 const (*bg_words(Line& l))[256] {
  if (!l.bg_words_ok) {
    palette_words(l.palette, l.bg_words);
    l.bg_words_ok = true;
  }
  return l.bg_words;
}
inline u32 const (*obj_words(Line& l))[256] {
  if (!l.obj_words_ok) {
    palette_words(l.palette + 512, l.obj_words);
    l.obj_words_ok = true;
  }
  return l.obj_words;
}

void sprites(Line& l, int line);
// out has room for 8 words before out[0] and after out[255].
void bg_text(Line& l, int bg, int line, u32* out);
void bg_affine(Line& l, int bg, int kind, u32* out);

}  // namespace gpu2d_detail
