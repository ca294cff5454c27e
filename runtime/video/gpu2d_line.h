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
// 4 OBJ, 5 backdrop), bit 23 whether the layer is a first target of the
// colour effect and bit 19 whether a second, so that stacking moves one
// word a pixel.
constexpr u32 kOpaque = 0x80000000u;
constexpr u32 k3dLayer = 0xC0000000u;
constexpr u32 kSemi = 0x20000000u;
constexpr u32 kBitmapObj = 0x10000000u;
constexpr u32 kColour = 0x3FFFFu;
constexpr int kLayerShift = 20;
constexpr u32 kFirstTarget = 1u << 23;
constexpr u32 kSecondTarget = 1u << 19;
constexpr u32 kLayerBits = 0x1Fu << 19;  // the layer id and target bits
inline u32 layer_of(u32 word) { return (word >> kLayerShift) & 7; }

enum : u8 { kLayerObj = 4, kLayerBackdrop = 5 };

struct Line {
  i32 engine;
  u16 const* regs;  // the engine's registers in the I/O register file
  u32 dispcnt;
  i32 bg_region;
  i32 obj_region;
  i32 bg_xpal_region;
  i32 obj_xpal_region;
  u8 const* palette;  // 256 background colours, then 256 object colours
  u8 const* oam;
  u32 const (*bg_words)[256];  // the palettes as line words, made for the line
  u32 const (*obj_words)[256];
  u8 win_bits[kScreenWidth];
  u32 obj[kScreenWidth];
  u8 obj_prio[kScreenWidth];
  u8 obj_win[kScreenWidth];
  i32 obj_lo[4], obj_hi[4];  // the pixels [lo, hi) that objects of priority p may cover
  bool win_all;              // no window: win_bits is 63 everywhere
  u32 backdrop;              // the backdrop's word in top and below
  u32 top[kScreenWidth];     // with the layer ids of top_layer and below_layer
  u32 below[kScreenWidth];
};

// Internal reference points BG2X, BG2Y, BG3X, BG3Y of each engine.
extern i32 g_ref[2][4];

inline u16 reg16(Line const& l, u32 off) { return l.regs[off / 2]; }

inline u32 half(u8 const* base, u32 index) {
  u16 h;
  std::memcpy(&h, base + index * 2, 2);
  return h;
}

// DS 15-bit colour to RGB666, each 5-bit channel doubled.
inline u32 rgb666(u32 c) { return ((c & 0x1Fu) << 1) | ((c & 0x3E0u) << 2) | ((c & 0x7C00u) << 3); }

// A 4-bit tile row with its eight pixels in the opposite order.
inline u32 mirror4(u32 v) {
  v = __builtin_bswap32(v);
  return ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
}

inline u32 bg_colour(Line const& l, u32 index) { return rgb666(half(l.palette, index)); }
inline u32 obj_colour(Line const& l, u32 index) { return rgb666(half(l.palette, 256 + index)); }

// One palette of 256 colours as opaque line words: [0] indexed by a
// 256-colour index, [1] by palette·16 + a 16-colour index; transparent
// indices (0) give 0, so that fetching needs no test. Rebuilt only when the
// palette RAM it was made from has changed.
struct PaletteWords {
  u32 words[2][256];
  u8 from[512];
  bool made;
  u16 pairs_made;  // bit p: g_bg_pairs of palette p made from these words
};

// By engine, backgrounds [0] and objects [1].
extern PaletteWords g_palette_words[2][2];

// By engine and 16-colour background palette: two pixels' line words by a
// byte of two indices, the low one first in memory (as the host stores a
// u64 on a little-endian machine).
extern u64 g_bg_pairs[2][16][256];

u32 const (*palette_words(PaletteWords& pw, u8 const* pal))[256];

inline u32 const (*bg_words(Line const& l))[256] { return l.bg_words; }
// Makes g_bg_pairs of a palette from the engine's current background words.
inline void make_bg_pairs(int engine, u32 pal) {
  PaletteWords& pw = g_palette_words[engine][0];
  u64* pairs = g_bg_pairs[engine][pal];
  u32 const* w = pw.words[1] + pal * 16;
  for (u32 i = 0; i < 256; ++i) pairs[i] = w[i & 15] | u64{w[i >> 4]} << 32;
  pw.pairs_made = static_cast<u16>(pw.pairs_made | 1u << pal);
}
inline u32 const (*obj_words(Line const& l))[256] { return l.obj_words; }

// A region's pages as plain pointers for one line: a page of one bank reads
// straight from it, a page of none from zeros. made is false when a page
// has several banks (reads then OR them through the region) or the page
// count is no power of two.
struct FlatPages {
  u8 const* page[kVramMaxPages];
  u32 mask;
  bool made;
};
void flat_pages(int region, FlatPages& f);
// A page of zeros: what a page of no bank reads.
extern u8 const g_zero_page[kVramPageSize];
template <typename T>
inline T flat_read(FlatPages const& f, u32 offset) {
  T v;
  std::memcpy(&v, f.page[(offset >> 14) & f.mask] + (offset & (0x4000 - sizeof(T))), sizeof v);
  return v;
}

// Layer stacking (see the Line words): a layer line src of window bit and
// line word bits id onto top and below; below_empty when no background is
// stacked yet.
void stack_layer(Line& l, u32 const* src, u8 bit, u32 id, bool below_empty);
// The object pixels of priority k.
void stack_objects(Line& l, u32 k, u32 id);
// Where a layer of window bit could still show: need is 1 at the pixels
// with no layer below the top that the windows let it through. Returns how
// many.
u32 needed(Line const& l, u8 bit, u8* need);
// src stacked only where need is set; for layers needed at few pixels.
void stack_sparse(Line& l, u32 const* src, u8 const* need, u32 id);
// Below this many needed pixels a layer is stacked by stack_sparse.
constexpr u32 kSparse = 64;

void sprites(Line& l, int line);
// need: per pixel, with 8 bytes of room on either side, non-zero where the
// background's pixel is looked at; the others may be left as they were.
// out has room for 8 words before out[0] and after out[255].
void bg_text(Line const& l, int bg, int line, u8 const* need, u32* out);
void bg_affine(Line const& l, int bg, int kind, u8 const* need, u32* out);

}  // namespace gpu2d_detail
