// The geometry engine's command intake (GXFIFO unpacking, the command
// ports, the queue held while a buffer swap is pending), the command
// executor with the matrix stacks, the status and result registers, the
// swap at VBlank and the frame job. Commands run at once when written; the
// hardware's command timing is not modelled.
#include "gx.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "gx_engine.h"
#include "machine/mmio.h"
#include "machine/nds.h"
#include "video.h"

namespace gx {

Matrix mtx_proj, mtx_pos, mtx_vec, mtx_tex, mtx_clip;
u8 clip_dirty = 0;
u32 g_stat = 0;
i16 vtx[3];
Rgb vcolor;
u32 raw_tc = 0;
i16 tc[2];
u32 tex_param = 0, pltt_base = 0;
u32 attr_pending = 0, attr = 0;
i32 prim = -1;
V g_strip[4];
i32 g_nstrip = 0, g_strip_count = 0;
u8 viewport[4] = {0, 0, 255, 191};
Rgb diffuse, ambient, specular, emission;
u8 shine_table_on = 0;
u8 shine_table[128];
i32 light_vec[4][3];
Rgb light_col[4];
Lists g_build, g_render;

namespace {

constexpr u32 kRegBase = 0x04000320, kRegBytes = 0x400;
constexpr u32 kDisp3dcnt = 0x04000060;

// Parameter words of each command number.
constexpr std::array<u8, 256> kParams = [] {
  std::array<u8, 256> t{};
  t[0x10] = t[0x12] = t[0x13] = t[0x14] = 1;
  t[0x16] = 16;
  t[0x17] = 12;
  t[0x18] = 16;
  t[0x19] = 12;
  t[0x1A] = 9;
  t[0x1B] = t[0x1C] = 3;
  for (int c = 0x20; c <= 0x2B; ++c) t[c] = 1;
  t[0x23] = 2;
  for (int c = 0x30; c <= 0x33; ++c) t[c] = 1;
  t[0x34] = 32;
  t[0x40] = t[0x50] = t[0x60] = 1;
  t[0x70] = 3;
  t[0x71] = 2;
  t[0x72] = 1;
  return t;
}();

Matrix stk_proj, stk_tex, stk_pos[32], stk_vec[32];
u32 sp_proj = 0, sp_tex = 0, sp_pos = 0;
u32 mtx_mode = 0;
i32 g_pos_result[4];
i16 g_vec_result[3];
u8 g_regs[kRegBytes];

// GXFIFO unpacking
i32 g_cur = -1;
u32 g_params[32];
u32 g_got = 0, g_need = 0;
u32 g_cmds = 0;
i32 g_ncmds = 0;
// command ports
u32 g_port_params[128][32];
u32 g_port_got[128];

// Commands held while a swap is pending. The hardware holds 256 and stalls
// the CPU; here the writer goes on, so the bound is far above what a frame
// of commands needs.
struct Queued {
  u8 command;
  u8 count;
  u32 params[32];
};
constexpr size_t kQueueLimit = 65536;
std::vector<Queued> g_queue;
size_t g_queue_head = 0;

u8 g_swap_pending = 0;
u32 g_swap_param = 0;
u64 g_swaps = 0;
u8 g_render_manual = 0, g_render_wbuf = 0;

Render3dJob g_job;
std::vector<GxPoly> g_sort_scratch;

constexpr u32 kNoParams[32] = {};

size_t queued() { return g_queue.size() - g_queue_head; }

Matrix identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m.at(i, i) = 4096;
  return m;
}

// m = p x m
void mult44(Matrix& m, Matrix const& p) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      u64 s = 0;
      for (int k = 0; k < 4; ++k) s = mac(s, p.at(i, k), m.at(k, j));
      r.at(i, j) = shifted(s, 12);
    }
  m = r;
}

// 4x4 from parameter words: 16 as they stand, or 12 as rows of three with
// column 3 = (0, 0, 0, 1).
Matrix from_params(u32 const* p, bool four_by_three) {
  Matrix m{};
  if (!four_by_three) {
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<i32>(p[i]);
    return m;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m.at(i, j) = static_cast<i32>(p[i * 3 + j]);
  m.at(3, 3) = 4096;
  return m;
}

Rgb rgb(u32 c) {
  return {static_cast<i32>(c & 31), static_cast<i32>((c >> 5) & 31), static_cast<i32>((c >> 10) & 31)};
}

void stack_error() { g_stat |= 0x8000; }

// Applies f to the matrix of the current mode (mode 2: position and
// vector); the clip matrix goes stale unless the texture matrix changed.
template <typename F>
void each_matrix(F&& f) {
  switch (mtx_mode) {
    case 0:
      f(mtx_proj);
      break;
    case 1:
      f(mtx_pos);
      break;
    case 2:
      f(mtx_pos);
      f(mtx_vec);
      break;
    default:
      f(mtx_tex);
      return;
  }
  clip_dirty = 0;
}

void mtx_push() {
  if (mtx_mode == 0 || mtx_mode == 3) {
    u32& sp = mtx_mode == 0 ? sp_proj : sp_tex;
    if (sp == 1) stack_error();
    (mtx_mode == 0 ? stk_proj : stk_tex) = mtx_mode == 0 ? mtx_proj : mtx_tex;
    sp = 1;
    return;
  }
  if (sp_pos >= 31) stack_error();
  stk_pos[sp_pos & 31] = mtx_pos;
  stk_vec[sp_pos & 31] = mtx_vec;
  sp_pos = (sp_pos + 1) & 63;
}

void mtx_pop(u32 p) {
  if (mtx_mode == 0) {
    if (sp_proj == 0) stack_error();
    sp_proj = 0;
    mtx_proj = stk_proj;
    clip_dirty = 0;
    return;
  }
  if (mtx_mode == 3) {
    if (sp_tex == 0) stack_error();
    sp_tex = 0;
    mtx_tex = stk_tex;
    return;
  }
  // a 6-bit two's complement offset: 0x3F moves the pointer up by one
  sp_pos = (sp_pos - p) & 63;
  if (sp_pos >= 31) stack_error();
  mtx_pos = stk_pos[sp_pos & 31];
  mtx_vec = stk_vec[sp_pos & 31];
  clip_dirty = 0;
}

void mtx_store(u32 p) {
  if (mtx_mode == 0) {
    stk_proj = mtx_proj;
  } else if (mtx_mode == 3) {
    stk_tex = mtx_tex;
  } else {
    u32 slot = p & 31;
    if (slot == 31) stack_error();
    stk_pos[slot] = mtx_pos;
    stk_vec[slot] = mtx_vec;
  }
}

void mtx_restore(u32 p) {
  if (mtx_mode == 0) {
    mtx_proj = stk_proj;
    clip_dirty = 0;
  } else if (mtx_mode == 3) {
    mtx_tex = stk_tex;
  } else {
    u32 slot = p & 31;
    if (slot == 31) stack_error();
    mtx_pos = stk_pos[slot];
    mtx_vec = stk_vec[slot];
    clip_dirty = 0;
  }
}

// Rows 0-2 become P x rows 0-2 for the 3x3 parameter matrix P.
void mult33(Matrix& m, u32 const* p) {
  Matrix r = m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      u64 s = 0;
      for (int k = 0; k < 3; ++k) s = mac(s, static_cast<i32>(p[i * 3 + k]), m.at(k, j));
      r.at(i, j) = shifted(s, 12);
    }
  m = r;
}

void scale(Matrix& m, u32 const* p) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      m.at(i, j) = shifted(static_cast<u64>(static_cast<i64>(m.at(i, j)) * static_cast<i32>(p[i])), 12);
}

void translate(Matrix& m, u32 const* p) {
  for (int j = 0; j < 4; ++j) {
    u64 s = 0;
    for (int k = 0; k < 3; ++k) s = mac(s, static_cast<i32>(p[k]), m.at(k, j));
    m.at(3, j) = wrap_add(m.at(3, j), shifted(s, 12));
  }
}

void light_vector(u32 p) {
  int i = static_cast<int>(p >> 30);
  i32 v[3] = {sext(p, 10), sext(p >> 10, 10), sext(p >> 20, 10)};
  for (int j = 0; j < 3; ++j) {
    u64 s = 0;
    for (int k = 0; k < 3; ++k) s = mac(s, v[k], mtx_vec.at(k, j));
    light_vec[i][j] = shifted(s, 12);
  }
}

void pos_test(u32 const* p) {
  vtx[0] = static_cast<i16>(p[0]);
  vtx[1] = static_cast<i16>(p[0] >> 16);
  vtx[2] = static_cast<i16>(p[1]);
  Matrix const& c = clip_matrix();
  for (int j = 0; j < 4; ++j) {
    u64 s = 0;
    for (int k = 0; k < 3; ++k) s = mac(s, vtx[k], c.at(k, j));
    g_pos_result[j] = wrap_add(shifted(s, 12), c.at(3, j));
  }
}

void vec_test(u32 p) {
  u32 v[3] = {static_cast<u32>(sext(p, 10)), static_cast<u32>(sext(p >> 10, 10)),
              static_cast<u32>(sext(p >> 20, 10))};
  for (int j = 0; j < 3; ++j) {
    u32 sum = 0;  // 32-bit arithmetic, as the hardware's
    for (int k = 0; k < 3; ++k) sum += v[k] * static_cast<u32>(mtx_vec.at(k, j));
    i32 r = static_cast<i32>(sum) >> 9;
    // a 13-bit two's complement value widened to 16 bits
    g_vec_result[j] = static_cast<i16>((r & 0x1000) ? (r | ~0xFFF) : (r & 0xFFF));
  }
}

void exec(u32 command, u32 const* p) {
  switch (command) {
    case 0x00:
    case 0x41:  // END_VTXS leaves the primitive open
      break;
    case 0x10:
      mtx_mode = p[0] & 3;
      break;
    case 0x11:
      mtx_push();
      break;
    case 0x12:
      mtx_pop(p[0]);
      break;
    case 0x13:
      mtx_store(p[0]);
      break;
    case 0x14:
      mtx_restore(p[0]);
      break;
    case 0x15:
      each_matrix([](Matrix& m) { m = identity(); });
      break;
    case 0x16:
    case 0x17: {
      Matrix l = from_params(p, command == 0x17);
      each_matrix([&](Matrix& m) { m = l; });
      break;
    }
    case 0x18:
    case 0x19: {
      Matrix l = from_params(p, command == 0x19);
      each_matrix([&](Matrix& m) { mult44(m, l); });
      break;
    }
    case 0x1A:
      each_matrix([&](Matrix& m) { mult33(m, p); });
      break;
    case 0x1B:
      if (mtx_mode == 2) {
        scale(mtx_pos, p);  // the vector matrix keeps its scale, so lighting does too
        clip_dirty = 0;
      } else {
        each_matrix([&](Matrix& m) { scale(m, p); });
      }
      break;
    case 0x1C:
      each_matrix([&](Matrix& m) { translate(m, p); });
      break;
    case 0x20:
      vcolor = rgb(p[0]);
      break;
    case 0x21:
      normal(p[0]);
      break;
    case 0x22:
      texcoord(p[0]);
      break;
    case 0x23:
      vtx[0] = static_cast<i16>(p[0]);
      vtx[1] = static_cast<i16>(p[0] >> 16);
      vtx[2] = static_cast<i16>(p[1]);
      add_vertex();
      break;
    case 0x24:
      for (int k = 0; k < 3; ++k) vtx[k] = static_cast<i16>(((p[0] >> (10 * k)) & 0x3FF) << 6);
      add_vertex();
      break;
    case 0x25:
      vtx[0] = static_cast<i16>(p[0]);
      vtx[1] = static_cast<i16>(p[0] >> 16);
      add_vertex();
      break;
    case 0x26:
      vtx[0] = static_cast<i16>(p[0]);
      vtx[2] = static_cast<i16>(p[0] >> 16);
      add_vertex();
      break;
    case 0x27:
      vtx[1] = static_cast<i16>(p[0]);
      vtx[2] = static_cast<i16>(p[0] >> 16);
      add_vertex();
      break;
    case 0x28:
      for (int k = 0; k < 3; ++k) vtx[k] = static_cast<i16>(vtx[k] + sext(p[0] >> (10 * k), 10));
      add_vertex();
      break;
    case 0x29:
      attr_pending = p[0];
      break;
    case 0x2A:
      tex_param = p[0];
      break;
    case 0x2B:
      pltt_base = p[0] & 0x1FFF;
      break;
    case 0x30:
      diffuse = rgb(p[0]);
      ambient = rgb(p[0] >> 16);
      if (p[0] & 0x8000) vcolor = diffuse;
      break;
    case 0x31:
      specular = rgb(p[0]);
      emission = rgb(p[0] >> 16);
      shine_table_on = (p[0] >> 15) & 1;
      break;
    case 0x32:
      light_vector(p[0]);
      break;
    case 0x33:
      light_col[p[0] >> 30] = rgb(p[0]);
      break;
    case 0x34:
      for (int k = 0; k < 128; ++k) shine_table[k] = static_cast<u8>(p[k / 4] >> (8 * (k % 4)));
      break;
    case 0x40:
      prim = static_cast<i32>(p[0] & 3);
      attr = attr_pending;
      g_nstrip = 0;
      g_strip_count = 0;
      break;
    case 0x50:
      g_swap_pending = 1;
      g_swap_param = p[0];
      break;
    case 0x60:
      viewport[0] = static_cast<u8>(p[0]);
      viewport[1] = static_cast<u8>(191 - (p[0] >> 24));
      viewport[2] = static_cast<u8>(p[0] >> 16);
      viewport[3] = static_cast<u8>(191 - ((p[0] >> 8) & 0xFF));
      break;
    case 0x70:
      g_stat = box_test(p) ? g_stat | 2u : g_stat & ~2u;
      break;
    case 0x71:
      pos_test(p);
      break;
    case 0x72:
      vec_test(p[0]);
      break;
    default:
      nds_once("gx cmd", command, "3D: command %02X not known", command);
      break;
  }
}

void check_irq() {
  u32 mode = g_stat >> 30;
  size_t n = queued();
  if ((mode == 1 && n < 128) || (mode == 2 && n == 0)) nds_irq_raise(9, 21);
}

// Runs a command with its parameters, or holds it while a swap is pending.
void dispatch(u32 command, u32 const* p, u32 count) {
  if (!g_swap_pending) {
    exec(command, count ? p : kNoParams);
    return;
  }
  if (queued() >= kQueueLimit) {
    nds_once("gx", 4, "3D: more than %zu commands behind a pending swap: commands dropped", kQueueLimit);
    return;
  }
  Queued& q = g_queue.emplace_back();
  q.command = static_cast<u8>(command);
  q.count = static_cast<u8>(count);
  std::memcpy(q.params, count ? p : kNoParams, sizeof q.params);
}

// Takes the packed command bytes left in g_cmds until a command needs
// parameters, no slot is left or only zero bytes remain.
void unpack() {
  while (g_ncmds > 0 && g_cmds != 0) {
    u32 b = g_cmds & 0xFF;
    g_cmds >>= 8;
    --g_ncmds;
    if (b < 0x80 && kParams[b]) {
      g_cur = static_cast<i32>(b);
      g_need = kParams[b];
      g_got = 0;
      return;
    }
    if (b == 0) continue;
    if (b != 0x11 && b != 0x15 && b != 0x41) nds_once("gx cmd", b, "3D: packed command %02X not known", b);
    dispatch(b, nullptr, 0);
  }
  g_ncmds = 0;
}

void fifo_write(u32 value) {
  if (g_cur >= 0) {
    g_params[g_got++] = value;
    if (g_got < g_need) return;
    u32 command = static_cast<u32>(g_cur);
    g_cur = -1;
    dispatch(command, g_params, g_need);
    unpack();
    return;
  }
  g_cmds = value;
  g_ncmds = 4;
  unpack();
}

void port_write(u32 command, u32 value) {
  u32 n = kParams[command];
  if (n == 0) {
    dispatch(command, nullptr, 0);
    return;
  }
  g_port_params[command][g_port_got[command]++] = value;
  if (g_port_got[command] < n) return;
  g_port_got[command] = 0;
  dispatch(command, g_port_params[command], n);
}

void gxstat_write(u32 address, u32 value, int size) {
  u32 high = address == 0x04000602 && size == 2   ? value
             : address == 0x04000600 && size == 4 ? value >> 16
                                                  : 0;
  if ((address == 0x04000600 && size == 4) || (address == 0x04000602 && size == 2))
    g_stat = (g_stat & 0x3FFFFFFFu) | (high & 0xC000u) << 16;
  if (address == 0x04000600 && size >= 2 && (value & 0x8000)) {
    g_stat &= ~0x8000u;
    sp_proj = 0;
    sp_tex = 0;
  }
  check_irq();
}

u32 gxstat() {
  size_t n = queued();
  return (g_stat & 0xC0008002u) | (sp_pos & 0x1F) << 8 | sp_proj << 13 |
         static_cast<u32>(std::min<size_t>(n, 256)) << 16 | static_cast<u32>(n < 128) << 25 |
         static_cast<u32>(n == 0) << 26 | static_cast<u32>(g_swap_pending) << 27;
}

template <typename T>
T reg(u32 address) {
  T v;
  std::memcpy(&v, g_regs + (address - kRegBase), sizeof v);
  return v;
}

// Stable by key, in two byte passes.
void sort_by_key(GxPoly* p, size_t n) {
  if (n < 2) return;
  g_sort_scratch.resize(n);
  GxPoly* tmp = g_sort_scratch.data();
  for (int shift = 0; shift < 16; shift += 8) {
    u32 start[257] = {};
    for (size_t i = 0; i < n; ++i) ++start[((p[i].key >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (size_t i = 0; i < n; ++i) tmp[start[(p[i].key >> shift) & 0xFF]++] = p[i];
    std::memcpy(static_cast<void*>(p), tmp, n * sizeof *p);
  }
}

}  // namespace

Matrix const& clip_matrix() {
  if (!clip_dirty) {
    mtx_clip = mtx_proj;
    mult44(mtx_clip, mtx_pos);
    clip_dirty = 1;
  }
  return mtx_clip;
}

}  // namespace gx

using namespace gx;

void gx_write(u32 address, u32 value, int size) {
  if (address - 0x04000400u < 0x40u) {
    if (size != 4) nds_once("gx", 2, "3D: a %d-byte write to GXFIFO", size);
    fifo_write(value);
  } else if (address - 0x04000440u < 0x1C0u) {
    if (size != 4) nds_once("gx", 3, "3D: a %d-byte write to a command port", size);
    port_write((address - 0x04000400u) >> 2, value);
  } else if (address - 0x04000600u < 4u) {
    gxstat_write(address, value, size);
  } else if (address >= kRegBase && address + static_cast<u32>(size) <= kRegBase + kRegBytes) {
    std::memcpy(g_regs + (address - kRegBase), &value, static_cast<size_t>(size));
  }
}

u32 gx_read(u32 address, int size) {
  u32 b = address & ~3u;
  if (b == 0x04000604)
    return static_cast<u32>(g_build.polys.size()) | static_cast<u32>(g_build.vertex_count) << 16;
  if (b == 0x04000600) return gxstat();
  if (b - 0x04000620u < 0x10u) return static_cast<u32>(g_pos_result[(b - 0x04000620u) / 4]);
  if (b == 0x04000630)
    return static_cast<u16>(g_vec_result[0]) | static_cast<u32>(static_cast<u16>(g_vec_result[1])) << 16;
  if (b == 0x04000634) return static_cast<u16>(g_vec_result[2]);
  if (b - 0x04000640u < 0x40u) return static_cast<u32>(clip_matrix().m[(b - 0x04000640u) / 4]);
  if (b - 0x04000680u < 0x24u) {
    u32 k = (b - 0x04000680u) / 4;
    return static_cast<u32>(mtx_vec.at(static_cast<int>(k / 3), static_cast<int>(k % 3)));
  }
  if (b >= kRegBase && b < kRegBase + kRegBytes) return reg<u32>(b);
  return 0;
}

void gx_vblank() {
  if (!g_swap_pending) return;
  g_swap_pending = 0;
  std::swap(g_build, g_render);
  g_build.clear();
  g_render_manual = g_swap_param & 1;
  g_render_wbuf = (g_swap_param >> 1) & 1;
  ++g_swaps;
  // the held commands run until one of them swaps again
  while (g_queue_head < g_queue.size() && !g_swap_pending) {
    Queued const& q = g_queue[g_queue_head++];
    exec(q.command, q.params);
  }
  g_queue.erase(g_queue.begin(), g_queue.begin() + static_cast<std::ptrdiff_t>(g_queue_head));
  g_queue_head = 0;
  check_irq();
}

void gx_line() { check_irq(); }

void gx_render_start() {
  if (!g_2d_on) return;
  Render3dJob& j = g_job;
  j.valid = 1;
  j.frame = g_swaps;
  j.verts = g_render.verts;
  j.polys.clear();
  for (GxPoly const& p : g_render.polys)
    if (!p.translucent) j.polys.push_back(p);
  size_t opaque = j.polys.size();
  for (GxPoly const& p : g_render.polys)
    if (p.translucent) j.polys.push_back(p);
  sort_by_key(j.polys.data(), opaque);
  if (!g_render_manual) sort_by_key(j.polys.data() + opaque, j.polys.size() - opaque);
  j.wbuffer = g_render_wbuf;
  j.disp3dcnt = io_reg16(9, kDisp3dcnt);
  j.clear_color = reg<u32>(0x04000350);
  j.clear_depth = reg<u32>(0x04000354) & ~0x8000u;
  j.alpha_ref = reg<u8>(0x04000340) & 0x1F;
  std::memcpy(j.edge_color, g_regs + (0x04000330 - kRegBase), sizeof j.edge_color);
  j.fog_color = reg<u32>(0x04000358);
  j.fog_offset = reg<u16>(0x0400035C);
  std::memcpy(j.fog_table, g_regs + (0x04000360 - kRegBase), sizeof j.fog_table);
  std::memcpy(j.toon_table, g_regs + (0x04000380 - kRegBase), sizeof j.toon_table);
  j.tex.resize(kGxTexBytes);
  vram_copy(kRegionTexture, j.tex.data(), kGxTexBytes);
  j.pal.resize(kGxPalBytes);
  vram_copy(kRegionTexPalette, j.pal.data(), kGxPalBytes);
}

Render3dJob const& gx_job() { return g_job; }

// The lighting state, the current vertex, colour and texture coordinates,
// TEXIMAGE_PARAM, PLTT_BASE, POLYGON_ATTR, the stacks' contents, the last
// swap's parameter bits and the swap count stay as they are.
void gx_reset() {
  std::memset(g_regs, 0, sizeof g_regs);
  mtx_proj = mtx_pos = mtx_vec = mtx_tex = identity();
  clip_dirty = 0;
  sp_pos = sp_tex = sp_proj = 0;
  mtx_mode = 0;
  g_stat = 0;
  viewport[0] = 0;
  viewport[1] = 0;
  viewport[2] = 255;
  viewport[3] = 191;
  g_build = Lists();
  g_render = Lists();
  g_job = Render3dJob();
  g_queue = std::vector<Queued>();
  g_queue_head = 0;
  g_swap_pending = 0;
  g_cur = -1;
  g_cmds = 0;
  g_ncmds = 0;
  std::memset(g_port_got, 0, sizeof g_port_got);
  prim = -1;
}
