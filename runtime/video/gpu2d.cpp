// The 2D engines' scan lines: which lines are drawn, the display modes,
// windows, layer stacking, colour effects, the affine reference points,
// display capture and the CPU composition of one pixel.
#include "gpu2d.h"

#include <algorithm>
#include <array>

#include "gpu2d_line.h"

using namespace gpu2d_detail;

u32 g_2d[2][kScreenHeight][kScreenWidth][2];

namespace gpu2d_detail {
i32 g_ref[2][4];
PaletteWords g_palette_words[2][2];
u64 g_bg_pairs[2][16][256];

u32 const (*palette_words(PaletteWords& pw, u8 const* pal))[256] {
  if (!pw.made || std::memcmp(pw.from, pal, sizeof pw.from) != 0) {
    for (u32 i = 0; i < 256; ++i) {
      u32 w = kOpaque | rgb666(half(pal, i));
      pw.words[0][i] = w;
      pw.words[1][i] = (i & 15) ? w : 0;
    }
    pw.words[0][0] = 0;
    std::memcpy(pw.from, pal, sizeof pw.from);
    pw.made = true;
    pw.pairs_made = 0;
  }
  return pw.words;
}

u8 const g_zero_page[kVramPageSize] = {};

void flat_pages(int region, FlatPages& f) {
  u32 pages = static_cast<u32>(g_vram_pages[region]);
  f.made = false;
  if (pages & (pages - 1)) return;
  f.mask = pages - 1;
  for (u32 p = 0; p < pages; ++p) {
    VramPage const& vp = g_vram_map[region][p];
    if (vp.count > 1) return;
    f.page[p] = vp.count ? vp.bank[0] : g_zero_page;
  }
  f.made = true;
}
}  // namespace gpu2d_detail

namespace {

constexpr u32 kRegBase[2] = {0x04000000, 0x04001000};
constexpr u32 kPowcnt1 = 0x04000304;
constexpr u32 kDispcapcnt = 0x04000064;
constexpr u32 kWhite = 0x3FFFF;

// Background kinds by BG mode: -1 not shown, 0 text, 1 affine, 2 extended,
// 3 large bitmap.
constexpr i8 kKind[8][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1},   {0, 0, 0, 2},
                            {0, 0, 1, 2}, {0, 0, 2, 2}, {0, -1, 3, -1}, {-1, -1, -1, -1}};

Line g_work;
// A background line with 8 words of room on either side for whole tiles.
u32 g_buf_room[8 + kScreenWidth + 8];
u32* const g_buf = g_buf_room + 8;
// Where the background being fetched is needed, with the same room.
u8 g_need_room[8 + kScreenWidth + 8];
u8* const g_need = g_need_room + 8;
// Every pixel needed, with the same room.
std::array<u8, 8 + kScreenWidth + 8> const g_all_room = [] {
  std::array<u8, 8 + kScreenWidth + 8> a;
  a.fill(1);
  return a;
}();
u8 const* const g_all = g_all_room.data() + 8;

// Capture: the latched DISPCAPCNT, engine A's layer words of lines drawn
// only for capture, and the 3D picture read for it.
u32 g_cap = 0;
u32 g_capline[kScreenHeight][kScreenWidth][2];
u8 g_cap_own[kScreenHeight];
u32 g_p3[kScreenHeight][kScreenWidth];
Gpu2dRead3d g_read3d = nullptr;

u32 reg32(u32 addr) { return io_reg16(9, addr) | static_cast<u32>(io_reg16(9, addr + 2)) << 16; }

// Reference point k (BG2X, BG2Y, BG3X, BG3Y) of an engine from its register,
// sign-extended from 28 bits.
void reload_ref(int engine, int k) {
  static constexpr u32 kOff[4] = {0x28, 0x2C, 0x38, 0x3C};
  u32 v = reg32(kRegBase[engine] + kOff[k]);
  g_ref[engine][k] = static_cast<i32>(v << 4) >> 4;
}

inline u32 ch(u32 c, int n) { return (c >> (6 * n)) & 63; }

// RGB666 with each channel in a 16-bit field, so that the three channels
// are computed at once.
constexpr u64 kFields = 0x0000'00FF'00FF'00FFull;
constexpr u64 kSixes = 0x0000'003F'003F'003Full;
inline u64 spread(u32 c) { return (c & 63) | u64((c >> 6) & 63) << 16 | u64((c >> 12) & 63) << 32; }
inline u32 gather(u64 v) {
  return static_cast<u32>((v & 63) | ((v >> 16) & 63) << 6 | ((v >> 32) & 63) << 12);
}

// c + (63 - c)·e/16 per channel, e at most 16.
inline u32 brighten(u32 c, u32 e) {
  u64 s = spread(c);
  return gather(s + ((((kSixes - s) * e) >> 4) & kFields));
}

// c − (c·e + 7)/16 per channel, e at most 16.
inline u32 darken(u32 c, u32 e) {
  u64 s = spread(c);
  return gather(s - (((s * e + 0x0000'0007'0007'0007ull) >> 4) & kFields));
}

// min(63, (a·eva + b·evb + 8)/16) per channel, factors at most 16.
inline u32 blend(u32 a, u32 b, u32 eva, u32 evb) {
  u64 s = (((spread(a) * eva + spread(b) * evb + 0x0000'0008'0008'0008ull) >> 4) & kFields);
  s |= ((s >> 6) & 0x0000'0001'0001'0001ull) * 63;  // 64..126 saturate
  return gather(s & kSixes);
}

bool window_covers_line(u16 v, int line) {
  int y1 = v >> 8, y2 = v & 0xFF;
  return y1 <= y2 ? (y1 <= line && line < y2) : (line < y2 || line >= y1);
}

// Sets win_bits to bits over the pixels a window's horizontal range covers.
void window_span(Line& l, u16 h, u8 bits) {
  int x1 = h >> 8, x2 = h & 0xFF;
  if (x1 == x2) return;
  if (x2 > x1) {
    std::fill(l.win_bits + x1, l.win_bits + x2, bits);
  } else {
    std::fill(l.win_bits, l.win_bits + x2, bits);
    std::fill(l.win_bits + x1, l.win_bits + kScreenWidth, bits);
  }
}

void windows(Line& l, int line) {
  u32 d = l.dispcnt;
  l.win_all = !(d & 0xE000);
  if (l.win_all) {
    std::fill(l.win_bits, l.win_bits + kScreenWidth, u8{63});
    return;
  }
  u16 winin = reg16(l, 0x48), winout = reg16(l, 0x4A);
  std::fill(l.win_bits, l.win_bits + kScreenWidth, static_cast<u8>(winout & 63));
  if (d & 0x8000) {
    u8 in = static_cast<u8>((winout >> 8) & 63);
    for (int x = 0; x < kScreenWidth; ++x) l.win_bits[x] = l.obj_win[x] ? in : l.win_bits[x];
  }
  if ((d & 0x4000) && window_covers_line(reg16(l, 0x46), line))
    window_span(l, reg16(l, 0x42), static_cast<u8>((winin >> 8) & 63));
  if ((d & 0x2000) && window_covers_line(reg16(l, 0x44), line))
    window_span(l, reg16(l, 0x40), static_cast<u8>(winin & 63));
}

// Step 7 of the layer composition for one pixel: its two output words.
struct Effect {
  u32 s, eva, evb, evy, first, second;
};

inline void effect(Effect const& e, u32 t, u32 b, bool enabled, u32* out, u32 m) {
  bool b_second = (e.second >> layer_of(b)) & 1;
  u32 w0, w1 = m;
  if (!(t & 0x70000000u)) {
    // A background, a plain object or the backdrop on top: the effect of
    // the line (s is the same for every pixel) where it applies.
    u32 tc = t & kColour;
    bool apply = enabled && ((e.first >> layer_of(t)) & 1) && (e.s != 1 || b_second);
    if (!apply) {
      w0 = tc;
    } else if (e.s == 1) {
      if ((b & ~kLayerBits) == k3dLayer) {
        w0 = tc | 2u << 24;
        w1 |= e.evb << 8 | e.eva;
      } else {
        w0 = blend(tc, b & kColour, e.eva, e.evb);
      }
    } else {
      w0 = e.s == 2 ? brighten(tc, e.evy) : e.s == 3 ? darken(tc, e.evy) : tc;
    }
  } else if ((t & ~kLayerBits) == k3dLayer) {
    bool b_3d = (b & ~kLayerBits) == k3dLayer;
    w0 = (b & kColour) | 1u << 24 | ((!b_3d && b_second) ? 1u << 26 : 0);
    if (enabled && (e.first & 1) && e.s >= 2) w1 |= e.s << 21 | e.evy << 16;
  } else if (!enabled) {
    w0 = t & kColour;
  } else if (b_second) {
    // A semi-transparent or bitmap object over a second target.
    u32 fa = e.eva, fb = e.evb;
    if (t & kBitmapObj) {
      u32 alpha = (t >> 24) & 15;
      fa = alpha + 1;
      fb = 15 - alpha;
    }
    if ((b & ~kLayerBits) == k3dLayer) {
      w0 = (t & kColour) | 2u << 24;
      w1 |= fb << 8 | fa;
    } else {
      w0 = blend(t & kColour, b & kColour, fa, fb);
    }
  } else if ((e.first >> kLayerObj) & 1) {
    u32 tc = t & kColour;
    w0 = e.s == 2 ? brighten(tc, e.evy) : e.s == 3 ? darken(tc, e.evy) : tc;
  } else {
    w0 = t & kColour;
  }
  out[0] = w0;
  out[1] = w1;
}

// Step 7 for a line whose effect is S. Every pixel first takes its top's
// colour and is marked where a plain top's effect (a background, a plain
// object or the backdrop; for blending over no 3D pixel) applies (1) or
// where the top is another kind (2); the marked pixels are worked on after.
template <u32 S>
void effects_line(Line const& l, Effect const& e, u32 (*__restrict out)[2], u32 m) {
  u32 const* __restrict top = l.top;
  u32 const* __restrict below = l.below;
  u8 const* __restrict win = l.win_bits;
  alignas(8) u8 mark[kScreenWidth];
  for (int x = 0; x < kScreenWidth; ++x) {
    u32 t = top[x], b = below[x];
    u32 plain = static_cast<u32>((t & 0x70000000u) == 0);
    if (S == 1) plain &= static_cast<u32>((b & ~kLayerBits) != k3dLayer);
    u32 apply = S == 0 ? 0 : ((t & kFirstTarget) >> 23) & (static_cast<u32>(win[x]) >> 5);
    if (S == 1) apply &= (b & kSecondTarget) >> 19;
    out[x][0] = t & kColour;
    out[x][1] = m;
    mark[x] = static_cast<u8>((plain & apply) | (plain ^ 1) << 1);
  }
  for (int x0 = 0; x0 < kScreenWidth; x0 += 8) {
    u64 eight;
    std::memcpy(&eight, mark + x0, 8);
    if (!eight) continue;
    for (int x = x0; x < x0 + 8; ++x) {
      if (mark[x] == 1) {
        u32 tc = top[x] & kColour;
        out[x][0] = S == 1   ? blend(tc, below[x] & kColour, e.eva, e.evb)
                    : S == 2 ? brighten(tc, e.evy)
                             : darken(tc, e.evy);
      } else if (mark[x] == 2) {
        effect(e, top[x], below[x], win[x] & 0x20, out[x], m);
      }
    }
  }
}

// Step 7 for the line.
void effects(Line& l, u32 (*out)[2], u32 m) {
  u32 bldcnt = reg16(l, 0x50), bldalpha = reg16(l, 0x52), bldy = reg16(l, 0x54);
  Effect e;
  e.s = (bldcnt >> 6) & 3;
  e.eva = std::min(bldalpha & 0x1F, 16u);
  e.evb = std::min((bldalpha >> 8) & 0x1F, 16u);
  e.evy = std::min(bldy & 0x1F, 16u);
  e.first = bldcnt & 63;
  e.second = (bldcnt >> 8) & 63;
  switch (e.s) {
    case 0:
      effects_line<0>(l, e, out, m);
      break;
    case 1:
      effects_line<1>(l, e, out, m);
      break;
    case 2:
      effects_line<2>(l, e, out, m);
      break;
    default:
      effects_line<3>(l, e, out, m);
      break;
  }
}

// The id and target bits of a layer's words in top and below.
u32 layer_bits(u32 bldcnt, u32 layer) {
  return layer << kLayerShift | ((bldcnt >> layer) & 1) * kFirstTarget |
         ((bldcnt >> (8 + layer)) & 1) * kSecondTarget;
}

// The layer composition of one line of the engine in g_work into out.
void layers(Line& l, int line, u32 (*out)[2], u32 m) {
  l.bg_words = palette_words(g_palette_words[l.engine][0], l.palette);
  l.obj_words = palette_words(g_palette_words[l.engine][1], l.palette + 512);
  // obj is read only where obj_prio holds a priority the sprites set.
  std::fill(l.obj_prio, l.obj_prio + kScreenWidth, u8{4});
  std::fill(l.obj_win, l.obj_win + kScreenWidth, u8{0});
  u32 d = l.dispcnt;
  for (int k = 0; k < 4; ++k) {
    l.obj_lo[k] = kScreenWidth;
    l.obj_hi[k] = 0;
  }
  if (d & 0x1000) sprites(l, line);
  windows(l, line);

  u32 bldcnt = reg16(l, 0x50);
  u32 backdrop = bg_colour(l, 0) | layer_bits(bldcnt, kLayerBackdrop);
  l.backdrop = backdrop;
  std::fill(l.top, l.top + kScreenWidth, backdrop);
  // below is filled with the backdrop only before it is read: the first
  // background stacked writes it whole, and objects stacked before it
  // leave it as it is.
  bool below_made = false;
  auto make_below = [&] {
    if (!below_made) std::fill(l.below, l.below + kScreenWidth, backdrop);
    below_made = true;
  };

  // Front to back: the objects of a priority, then its backgrounds BG0 to
  // BG3. A background is fetched only where it could still show.
  int mode = static_cast<int>(d & 7);
  u16 cnt[4];
  for (int bg = 0; bg < 4; ++bg) cnt[bg] = reg16(l, 0x08 + 2u * bg);
  // Objects of all priorities are one layer, so below stays empty until a
  // background is stacked.
  bool below_empty = true;
  for (u32 k = 0; k < 4; ++k) {
    if (l.obj_lo[k] < l.obj_hi[k]) stack_objects(l, k, layer_bits(bldcnt, kLayerObj));
    for (int bg = 0; bg < 4; ++bg) {
      int kind = kKind[mode][bg];
      if (!(d & (0x100u << bg)) || (cnt[bg] & 3) != k || kind < 0) continue;
      if (cnt[bg] & 0x40) nds_once("2d", 2, "2D: a mosaic background (mosaic is not drawn)");
      u8 bit = static_cast<u8>(1u << bg);
      u32 id = layer_bits(bldcnt, static_cast<u32>(bg));
      bool sparse = false;
      if (bg == 0 && (d & 8) && l.engine == 0) {
        std::fill(g_buf, g_buf + kScreenWidth, k3dLayer);
      } else {
        u8 const* need = g_need;
        if (l.win_all && below_empty) {
          need = g_all;
        } else {
          if (below_empty) make_below();
          u32 count = needed(l, bit, g_need);
          if (!count) continue;
          sparse = count < kSparse;
        }
        if (kind == 0)
          bg_text(l, bg, line, need, g_buf);
        else
          bg_affine(l, bg, kind, need, g_buf);
      }
      if (sparse)
        stack_sparse(l, g_buf, g_need, id);
      else
        stack_layer(l, g_buf, bit, id, below_empty);
      below_empty = false;
    }
  }
  if (below_empty) make_below();

  i32* ref = g_ref[l.engine];
  ref[0] += static_cast<i16>(reg16(l, 0x22));
  ref[1] += static_cast<i16>(reg16(l, 0x26));
  ref[2] += static_cast<i16>(reg16(l, 0x32));
  ref[3] += static_cast<i16>(reg16(l, 0x36));

  effects(l, out, m);
}

void fill_line(u32 (*out)[2], u32 w0, u32 w1) {
  for (int x = 0; x < kScreenWidth; ++x) {
    out[x][0] = w0;
    out[x][1] = w1;
  }
}

void draw_line(int e, int v) {
  Line& l = g_work;
  l.engine = e;
  l.regs = io_reg16_at(9, kRegBase[e]);
  l.dispcnt = reg32(kRegBase[e]);
  l.bg_region = e ? kRegionBgB : kRegionBgA;
  l.obj_region = e ? kRegionObjB : kRegionObjA;
  l.bg_xpal_region = e ? kRegionBgXpalB : kRegionBgXpalA;
  l.obj_xpal_region = e ? kRegionObjXpalB : kRegionObjXpalA;
  l.palette = g_palette + 0x400 * e;
  l.oam = g_oam + 0x400 * e;

  u32 b = reg16(l, 0x6C);
  u32 bmode = b >> 14;
  u32 m = (bmode == 1 || bmode == 2) ? bmode << 24 | std::min(b & 0x1Fu, 16u) << 26 : 0;
  u32(*out)[2] = g_2d[e][v];
  if (e == 0) g_cap_own[v] = 0;

  u16 pow = io_reg16(9, kPowcnt1);
  if (!(pow & (e ? 0x200 : 0x2)) || (l.dispcnt & 0x80)) {
    fill_line(out, kWhite, m);
    return;
  }
  u32 mode = (l.dispcnt >> 16) & (e ? 1 : 3);
  if (mode == 1) {
    layers(l, v, out, m);
    return;
  }
  if (e == 0 && g_cap) {
    layers(l, v, g_capline[v], m);
    g_cap_own[v] = 1;
  }
  if (mode == 2) {
    u32 base = ((l.dispcnt >> 18) & 3) * 0x20000 + static_cast<u32>(v) * 512;
    for (int x = 0; x < kScreenWidth; ++x) {
      out[x][0] = rgb666(vram_read16(kRegionLcdc, base + x * 2u));
      out[x][1] = m;
    }
  } else if (mode == 3) {
    nds_once("2d", 3, "2D: main memory display is not drawn");
    fill_line(out, 0, m);
  } else {
    fill_line(out, kWhite, m);
  }
}

// 15-bit colour of a composed 0x00RRGGBB pixel, bit 15 set.
u32 to15(u32 rgb) { return ((rgb >> 19) & 31) | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31) << 10 | 0x8000; }

}  // namespace

void gpu2d_reset() {
  std::memset(g_2d, 0, sizeof g_2d);
  std::memset(g_ref, 0, sizeof g_ref);
  g_cap = 0;
  std::memset(g_cap_own, 0, sizeof g_cap_own);
}

void gpu2d_written(u32 offset) {
  int engine = (offset >> 12) & 1;
  u32 o = offset & 0xFFF;
  if (o >= 0x28 && o < 0x30) reload_ref(engine, o < 0x2C ? 0 : 1);
  if (o >= 0x38 && o < 0x40) reload_ref(engine, o < 0x3C ? 2 : 3);
}

void gpu2d_vblank() {
  for (int e = 0; e < 2; ++e)
    for (int k = 0; k < 4; ++k) reload_ref(e, k);
}

int gpu2d_top_is_a() { return (io_reg16(9, kPowcnt1) >> 15) & 1; }

void gpu2d_line(int line) {
  if (line < 0 || line >= kScreenHeight) return;
  if (line == 0) {
    u32 d = reg32(kDispcapcnt);
    g_cap = (d & 0x80000000u) ? d : 0;
  }
  if (!g_2d_on && !g_cap) return;
  draw_line(0, line);
  draw_line(1, line);
}

u32 gpu2d_compose(u32 const words[2], u32 p3d) {
  u32 w0 = words[0], w1 = words[1];
  u32 c = w0 & kColour;
  u32 mode = (w0 >> 24) & 3;
  u32 a = (p3d >> 18) & 31;
  u32 c3 = p3d & kColour;
  if (mode == 1 && a) {
    if (w0 & (1u << 26)) {
      c = gather((((spread(c3) * (a + 1) + spread(c) * (31 - a)) >> 5) & kFields));
    } else {
      c = c3;
    }
    u32 be = (w1 >> 21) & 3, evy = std::min((w1 >> 16) & 31, 16u);
    if (be == 2) c = brighten(c, evy);
    if (be == 3) c = darken(c, evy);
  } else if (mode == 2 && a) {
    c = blend(c, c3, std::min(w1 & 31, 16u), std::min((w1 >> 8) & 31, 16u));
  }
  // The engines store factors of at most 16; larger ones count as 16.
  u32 mb = (w1 >> 24) & 3, f = std::min((w1 >> 26) & 31, 16u);
  if (mb == 1) c = brighten(c, f);
  if (mb == 2) c = darken(c, f);
  u32 rgb = 0;
  for (int n = 0; n < 3; ++n) {
    u32 v = ch(c, n);
    rgb |= (v * 4 + v / 16) << (16 - 8 * n);
  }
  return rgb;
}

void gpu2d_set_read3d(Gpu2dRead3d fn) { g_read3d = fn; }

void gpu2d_capture() {
  u32 d = g_cap;
  g_cap = 0;
  if (!d) return;
  static constexpr int kCw[4] = {128, 256, 256, 256}, kCh[4] = {128, 64, 128, 192};
  int w = kCw[(d >> 20) & 3], h = kCh[(d >> 20) & 3];
  u8* dst = vram_bank(static_cast<int>((d >> 16) & 3));
  u32 dst_off = ((d >> 18) & 3) * 0x8000;
  u32 dispcnt = reg32(kRegBase[0]);
  u8 const* src_b = vram_bank(static_cast<int>((dispcnt >> 18) & 3));
  u32 b_off = ((d >> 26) & 3) * 0x8000;
  u32 select = (d >> 29) & 3;

  if (select != 1 && !(g_read3d && g_read3d(&g_p3[0][0]))) {
    nds_once("2d", 4, "2D: a display capture without the 3D (no OpenGL in this run)");
    std::memset(g_p3, 0, sizeof g_p3);
  }
  bool b_zero = false;
  if ((d & (1u << 25)) && select != 0) {
    nds_once("2d", 5, "2D: display capture from main memory display is not done");
    b_zero = true;
  }
  u32 eva = std::min(d & 0x1F, 16u), evb = std::min((d >> 8) & 0x1F, 16u);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      u32 a = 0, b = 0;
      if (select != 1) {
        u32 p = g_p3[y][x];
        if (d & (1u << 24)) {
          a = (ch(p, 0) >> 1) | (ch(p, 1) >> 1) << 5 | (ch(p, 2) >> 1) << 10 |
              (((p >> 18) & 31) ? 0x8000 : 0);
        } else {
          u32 const* src = g_cap_own[y] ? g_capline[y][x] : g_2d[0][y][x];
          u32 words[2] = {src[0], src[1] & ~(3u << 24)};
          a = to15(gpu2d_compose(words, p));
        }
      }
      if (select != 0 && !b_zero) {
        u32 o = (b_off + static_cast<u32>(y) * 512 + static_cast<u32>(x) * 2) & 0x1FFFF;
        b = half(src_b, o / 2);
      }
      u32 r;
      if (select == 0) {
        r = a;
      } else if (select == 1) {
        r = b;
      } else {
        u32 aa = a >> 15, ab = b >> 15;
        r = 0;
        for (int n = 0; n < 3; ++n) {
          u32 ca = (a >> (5 * n)) & 31, cb = (b >> (5 * n)) & 31;
          r |= std::min(31u, (ca * eva * aa + cb * evb * ab + 8) >> 4) << (5 * n);
        }
        if ((aa && (d & 0x1F)) || (ab && ((d >> 8) & 0x1F))) r |= 0x8000;
      }
      u32 o = (dst_off + static_cast<u32>(y * w + x) * 2) & 0x1FFFF;
      u16 v = static_cast<u16>(r);
      std::memcpy(dst + o, &v, 2);
    }
  }
  io_set16(9, kDispcapcnt + 2, io_reg16(9, kDispcapcnt + 2) & 0x7FFF);
}
