// A CPU-less harness of the geometry engine: register and GXFIFO writes and
// line events in, the frame job out.
#pragma once

#include <initializer_list>
#include <string>

#include "machine/mmio.h"
#include "machine/nds.h"
#include "video/gx.h"

namespace gxh {

constexpr u32 kFifo = 0x04000400, kGxstat = 0x04000600, kRamCount = 0x04000604, kDisp3dcnt = 0x04000060;

// Geometry command numbers.
enum : u32 {
  MTX_MODE = 0x10,
  MTX_PUSH = 0x11,
  MTX_POP = 0x12,
  MTX_STORE = 0x13,
  MTX_RESTORE = 0x14,
  MTX_IDENTITY = 0x15,
  MTX_LOAD_4x4 = 0x16,
  MTX_LOAD_4x3 = 0x17,
  MTX_MULT_4x4 = 0x18,
  MTX_MULT_4x3 = 0x19,
  MTX_MULT_3x3 = 0x1A,
  MTX_SCALE = 0x1B,
  MTX_TRANS = 0x1C,
  COLOR = 0x20,
  NORMAL = 0x21,
  TEXCOORD = 0x22,
  VTX_16 = 0x23,
  VTX_10 = 0x24,
  VTX_XY = 0x25,
  VTX_XZ = 0x26,
  VTX_YZ = 0x27,
  VTX_DIFF = 0x28,
  POLYGON_ATTR = 0x29,
  TEXIMAGE_PARAM = 0x2A,
  PLTT_BASE = 0x2B,
  DIF_AMB = 0x30,
  SPE_EMI = 0x31,
  LIGHT_VECTOR = 0x32,
  LIGHT_COLOR = 0x33,
  SHININESS = 0x34,
  BEGIN_VTXS = 0x40,
  END_VTXS = 0x41,
  SWAP_BUFFERS = 0x50,
  VIEWPORT = 0x60,
  BOX_TEST = 0x70,
  POS_TEST = 0x71,
  VEC_TEST = 0x72,
};

// Opaque, both faces drawn.
constexpr u32 kBothFaces = 0x001F00C0;

inline void reset() {
  gx_reset();
  io_set16(9, kDisp3dcnt, 0);
  g_2d_on = true;
  nds_cpu(9).iflags = 0;
}

// A command through its own port (a parameterless one gets one write).
inline void cmd(u32 command, std::initializer_list<u32> params = {}) {
  u32 port = kFifo + command * 4;
  if (params.size() == 0) gx_write(port, 0, 4);
  for (u32 p : params) gx_write(port, p, 4);
}
inline void fifo(u32 word) { gx_write(kFifo, word, 4); }

inline u32 pack_xy(i32 x, i32 y) { return static_cast<u16>(x) | static_cast<u32>(static_cast<u16>(y)) << 16; }
inline void vtx16(i32 x, i32 y, i32 z = 0) { cmd(VTX_16, {pack_xy(x, y), static_cast<u16>(z)}); }
inline void begin(u32 prim, u32 attr = kBothFaces) {
  cmd(POLYGON_ATTR, {attr});
  cmd(BEGIN_VTXS, {prim});
}
inline void load_matrix(u32 mode, i32 const (&m)[16]) {
  cmd(MTX_MODE, {mode});
  for (i32 v : m) gx_write(kFifo + MTX_LOAD_4x4 * 4, static_cast<u32>(v), 4);
}

// The frame after a swap: line 192, then line 215 builds the job.
inline Render3dJob const& frame() {
  cmd(SWAP_BUFFERS, {0});
  gx_vblank();
  gx_render_start();
  return gx_job();
}

inline u32 read(u32 address) { return gx_read(address, 4); }

// A polygon's integer screen positions as "[x,y x,y x,y]".
inline std::string screen(Render3dJob const& job, GxPoly const& p) {
  std::string s = "[";
  for (u32 i = 0; i < p.count; ++i) {
    GxVertex const& v = job.verts[p.first + i];
    s += (i ? " " : "") + std::to_string(v.ix) + "," + std::to_string(v.iy);
  }
  return s + "]";
}
inline std::string screens(Render3dJob const& job) {
  std::string s;
  for (GxPoly const& p : job.polys) s += screen(job, p);
  return s;
}

}  // namespace gxh
