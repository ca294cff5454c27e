// The geometry engine's command intake (GXFIFO unpacking, the command
// ports, the queue held while a buffer swap is pending), the status and
// register file, the swap at VBlank and the frame job. Commands run at once
// when written (gx_command.cpp executes them); the hardware's command
// timing is not modelled.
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

}  // namespace

void request_swap(u32 param) {
  g_swap_pending = 1;
  g_swap_param = param;
}

namespace {

size_t queued() { return g_queue.size() - g_queue_head; }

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
    stack_error_ack();
  }
  check_irq();
}

u32 gxstat() {
  size_t n = queued();
  return (g_stat & 0xC0008002u) | stack_status() | static_cast<u32>(std::min<size_t>(n, 256)) << 16 |
         static_cast<u32>(n < 128) << 25 | static_cast<u32>(n == 0) << 26 |
         static_cast<u32>(g_swap_pending) << 27;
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
  if (u32 v; result_read(b, v)) return v;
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
  matrices_reset();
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
