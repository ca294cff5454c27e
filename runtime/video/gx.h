// The 3D geometry engine: the ARM9's geometry commands (GXFIFO and the
// command ports), matrix stacks, lighting, clipping and the polygon lists,
// and the frame's render job built from them at line 215. The job is the
// one record the 3D renderer and the texture packs read: it owns copies of
// everything they need and stays unchanged until the next build or reset.
#pragma once

#include <vector>

#include "../cpu/arm.h"

// One vertex of a polygon list, clipped and in screen space.
struct GxVertex {
  i32 x, y, z, w;  // clip coordinates after clipping
  float sx, sy;    // screen position with fraction
  i16 ix, iy;      // integer screen position
  float r, g, b;   // colour, 0 to 31.9375 (the 9-bit value / 16)
  float s, t;      // texture coordinates in texels (the 12.4 value / 16)
};

// One polygon: `count` consecutive vertices of the vertex list from `first`.
struct GxPoly {
  u32 first;
  u32 count;       // 3 to 10
  u32 attr;        // POLYGON_ATTR as BEGIN_VTXS latched it
  u32 tex_param;   // TEXIMAGE_PARAM at submission
  u32 pltt_base;   // PLTT_BASE (13 bits) at submission
  u8 translucent;  // 1: A3I5 or A5I3 texture, or polygon alpha 1 to 30
  u8 pad[3];       // zero
  u32 key;         // clamp(max iy, 0, 255) << 8 | clamp(min iy, 0, 255)
};

constexpr u32 kGxTexBytes = 0x80000;  // texture-image VRAM (region 6)
constexpr u32 kGxPalBytes = 0x18000;  // texture-palette VRAM (region 7)

// The 3D frame: the shown polygon list, the 3D registers and the texture
// VRAM as they stood at line 215.
struct Render3dJob {
  u8 valid = 0;   // 1 once a job was built since the last reset
  u64 frame = 0;  // buffer swaps taken when it was built
  std::vector<GxVertex> verts;
  std::vector<GxPoly> polys;  // every opaque polygon first, then every translucent one
  u8 wbuffer = 0;             // SWAP_BUFFERS bit 1: depth from W (1) or Z (0)
  u16 disp3dcnt = 0;          // DISP3DCNT
  u32 clear_color = 0;        // CLEAR_COLOR
  u32 clear_depth = 0x7FFF;   // CLEAR_DEPTH in bits 0-14, CLRIMAGE_OFFSET in 16-31
  u8 alpha_ref = 0;           // ALPHA_TEST_REF & 0x1F
  u16 edge_color[8] = {};
  u32 fog_color = 0;
  u16 fog_offset = 0;
  u8 fog_table[32] = {};
  u16 toon_table[32] = {};
  std::vector<u8> tex;  // kGxTexBytes of texture-image VRAM
  std::vector<u8> pal;  // kGxPalBytes of texture-palette VRAM
};

// The last job built (valid 0 before the first one).
Render3dJob const& gx_job();

// An ARM9 write of 1, 2 or 4 bytes to 0x04000320-0x0400071F, and a read of
// the word holding address & ~3 (the size is ignored).
void gx_write(u32 address, u32 value, int size);
u32 gx_read(u32 address, int size);

// The video line event's calls: the buffer swap at line 192, the job at
// line 215 (only when the frame's picture is wanted), and every line's end.
void gx_vblank();
void gx_render_start();
void gx_line();

void gx_reset();
