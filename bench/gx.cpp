// The geometry engine, driven through its command ports on one core:
//   gx_ns_per_vertex           an on-screen triangle strip, VTX_16 per vertex
//   gx_ns_per_vertex_lit       the same with a NORMAL before each vertex and four lights
//   gx_ms_full_frame           2,048 separate triangles (6,144 vertices) on the screen
//   gx_ms_full_frame_clipped   2,048 triangles that each cross the screen's edge
//   gx_job_ms                  the job of a full list: vertex, polygon and VRAM copies, the sort
// Each figure is the median of many rounds.
#include "video/gx.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "machine/mmio.h"
#include "machine/nds.h"
#include "video/video.h"

namespace {

constexpr u32 kPort = 0x04000400;
enum : u32 {
  MTX_MODE = 0x10,
  MTX_IDENTITY = 0x15,
  MTX_LOAD_4x4 = 0x16,
  NORMAL = 0x21,
  VTX_16 = 0x23,
  POLYGON_ATTR = 0x29,
  TEXIMAGE_PARAM = 0x2A,
  DIF_AMB = 0x30,
  SPE_EMI = 0x31,
  LIGHT_VECTOR = 0x32,
  LIGHT_COLOR = 0x33,
  BEGIN_VTXS = 0x40,
  SWAP_BUFFERS = 0x50,
};

inline void cmd(u32 command, u32 param) { gx_write(kPort + command * 4, param, 4); }
inline u32 xy(i32 x, i32 y) { return static_cast<u16>(x) | static_cast<u32>(static_cast<u16>(y)) << 16; }
inline void vtx(i32 x, i32 y, i32 z) {
  cmd(VTX_16, xy(x, y));
  cmd(VTX_16, static_cast<u16>(z));
}

// Empties the build list: a swap taken at once.
void next_frame() {
  cmd(SWAP_BUFFERS, 0);
  gx_vblank();
}

// A perspective camera, the lights and a material.
void camera() {
  static constexpr i32 kPerspective[16] = {5321, 0, 0, 0, 0, 7094, 0, 0, 0, 0, -4527, -4096, 0, 0, -8623, 0};
  cmd(MTX_MODE, 0);
  for (i32 v : kPerspective) cmd(MTX_LOAD_4x4, static_cast<u32>(v));
  cmd(MTX_MODE, 2);
  cmd(MTX_IDENTITY, 0);
  for (u32 i = 0; i < 4; ++i) {
    cmd(LIGHT_VECTOR, i << 30 | (0x3FFu & -200u) | (0x3FFu & -250u) << 10 | (0x3FFu & -400u) << 20);
    cmd(LIGHT_COLOR, i << 30 | 0x7FFF);
  }
  cmd(DIF_AMB, 0x18C6 << 16 | 0x6318);
  cmd(SPE_EMI, 0x8000 | 0x2108);
  cmd(TEXIMAGE_PARAM, 0);
}

template <typename F>
double median_ns(int rounds, F&& body) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    t.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    next_frame();
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// A strip of n vertices zig-zagging across the screen at depth z = -3.
double strip(int n, bool lit) {
  cmd(POLYGON_ATTR, 0x001F00C0 | (lit ? 0xF : 0));
  cmd(BEGIN_VTXS, 2);
  return median_ns(200,
                   [&] {
                     for (int i = 0; i < n; ++i) {
                       if (lit) cmd(NORMAL, static_cast<u32>(i & 0xFF) | 0x100u << 10 | 0x1C0u << 20);
                       vtx(-8000 + (i * 16000) / n, (i & 1) ? -3000 : 3000, -12288);
                     }
                   }) /
         n;
}

// 2,048 triangles of 3 vertices; clipped ones cross the left edge of the
// view (the vertex limit then drops the last few hundred after clipping).
double triangles(bool clipped) {
  cmd(POLYGON_ATTR, 0x001F00C0);
  cmd(BEGIN_VTXS, 0);
  i32 half = clipped ? 2000 : 300;
  return median_ns(200,
                   [&] {
                     for (int i = 0; i < 2048; ++i) {
                       i32 x = clipped ? -9460 + (i % 64) * 10 : -6000 + (i % 64) * 190,
                           y = -4000 + (i / 64) * 250;
                       vtx(x, y + 400, -12288);
                       vtx(x - half, y - 200, -12288);
                       vtx(x + half, y - 200, -12288);
                     }
                   }) /
         1e6;
}

}  // namespace

int main() {
  gx_reset();
  g_2d_on = true;
  camera();
  // keep the first triangle strip short of the lists' limits
  std::printf("gx_ns_per_vertex: %.1f ns\n", strip(2000, false));
  std::printf("gx_ns_per_vertex_lit: %.1f ns\n", strip(2000, true));
  std::printf("gx_ms_full_frame: %.3f ms\n", triangles(false));
  std::printf("gx_ms_full_frame_clipped: %.3f ms\n", triangles(true));

  // a full list with keys of every kind, one in four translucent, and
  // texture VRAM in all four slots and five palette banks
  for (int bank = 0; bank < 4; ++bank) vram_cnt_write(bank, static_cast<u8>(0x83 | bank << 3));
  vram_cnt_write(4, 0x83);
  vram_cnt_write(5, 0x83 | 2 << 3);
  vram_cnt_write(6, 0x83 | 3 << 3);
  for (int i = 0; i < 2048; ++i) {
    cmd(POLYGON_ATTR, (i % 4 == 0 ? 0x000A00C0u : 0x001F00C0u));
    cmd(BEGIN_VTXS, 0);
    i32 x = -6000 + (i * 37 % 64) * 190, y = -4000 + (i * 11 % 64) * 125;
    vtx(x, y + 400, -12288);
    vtx(x - 300, y - 200, -12288);
    vtx(x + 300, y - 200, -12288);
  }
  next_frame();
  std::vector<double> t;
  for (int r = 0; r < 300; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    gx_render_start();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  if (gx_job().polys.size() != 2048) {
    std::fprintf(stderr, "gx: the job has %zu polygons, not 2048\n", gx_job().polys.size());
    return 1;
  }
  std::printf("gx_job_ms: %.3f ms\n", t[t.size() / 2]);
  return 0;
}
