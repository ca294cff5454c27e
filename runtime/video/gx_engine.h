// The geometry engine's state shared by its three parts: gx.cpp (command
// intake, registers, swap and job), gx_command.cpp (the command executor,
// matrix stacks and tests) and gx_pipeline.cpp (lighting, texture
// coordinates, primitive assembly, polygon submission, clipping and the box
// test). Nothing outside the engine includes this.
#pragma once

#include <vector>

#include "gx.h"

namespace gx {

// 4x4 signed 20.12 matrix, row-major; vectors multiply as rows (v x M).
struct Matrix {
  i32 m[16];
  i32& at(int row, int col) { return m[row * 4 + col]; }
  i32 at(int row, int col) const { return m[row * 4 + col]; }
};

// The sum of products of 32-bit numbers, wrapping: the bits that survive a
// later shift and truncation to 32 bits are those of the exact sum.
inline u64 mac(u64 sum, i64 a, i64 b) { return sum + static_cast<u64>(a) * static_cast<u64>(b); }
// An arithmetic shift of such a sum, kept to 32 bits.
inline i32 shifted(u64 sum, int n) { return static_cast<i32>(static_cast<u32>(static_cast<i64>(sum) >> n)); }
inline i32 wrap_add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 sext(u32 v, int bits) { return static_cast<i32>(v << (32 - bits)) >> (32 - bits); }

// Working vertex of assembly and clipping: clip coordinates, colour on the
// 9-bit scale, 12.4 texture coordinates.
enum : int { kX = 0, kY, kZ, kW, kR, kG, kB, kS, kT, kFields };
struct V {
  i32 c[kFields];
};

struct Lists {
  std::vector<GxVertex> verts;
  std::vector<GxPoly> polys;
  i32 vertex_count = 0;
  void clear() {
    verts.clear();
    polys.clear();
    vertex_count = 0;
  }
};

struct Rgb {
  i32 r, g, b;
};

constexpr u32 kMaxPolys = 2048, kMaxVerts = 6144;

// ---- state (defined in gx.cpp) ----

extern Matrix mtx_proj, mtx_pos, mtx_vec, mtx_tex, mtx_clip;
extern u8 clip_dirty;  // 0: mtx_clip is stale

extern u32 g_stat;  // GXSTAT bits 1, 15, 30-31

extern i16 vtx[3];
extern Rgb vcolor;
extern u32 raw_tc;
extern i16 tc[2];
extern u32 tex_param, pltt_base;
extern u32 attr_pending, attr;
extern i32 prim;  // -1 before the first BEGIN_VTXS
extern V g_strip[4];
extern i32 g_nstrip, g_strip_count;

extern u8 viewport[4];  // x1, top, x2, bottom

extern Rgb diffuse, ambient, specular, emission;
extern u8 shine_table_on;
extern u8 shine_table[128];
extern i32 light_vec[4][3];
extern Rgb light_col[4];

extern Lists g_build, g_render;

// ---- gx.cpp ----

// SWAP_BUFFERS: the swap waits for the next VBlank.
void request_swap(u32 param);

// ---- gx_command.cpp ----

// Runs one command with its parameter words.
void exec(u32 command, u32 const* p);
// GXSTAT's stack-level bits (8-12 position level, 13 projection level).
u32 stack_status();
// The stack error acknowledged: the projection and texture levels go to 0.
void stack_error_ack();
// The test results and the readable matrices; false for other addresses.
bool result_read(u32 address, u32& value);
// Identity matrices, empty stacks, matrix mode 0.
void matrices_reset();

// mtx_clip, rebuilt first when stale.
Matrix const& clip_matrix();

// ---- gx_pipeline.cpp ----

void normal(u32 p);
void texcoord(u32 p);
void add_vertex();
bool box_test(u32 const* p);

}  // namespace gx
