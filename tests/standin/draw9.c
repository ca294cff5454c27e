/* Drawing of a stand-in: text on both screens (engine B above: the status;
   engine A below: the scene's buttons on BG1) and, in songs, engine A's 3D
   layer on BG0: the notes, their approach rings, slider balls, spinners,
   judgement marks, the combo and the life bar as textured quads of the
   data/3d/ textures, which draw_init reads from the cartridge into texture
   VRAM. The font comes from gfx.h. */
#include "game9.h"
#include "gfx.h"

#define MAP_A 0x0600F800u
#define MAP_B 0x0620F800u

#define REG_DISP3DCNT 0x04000060
#define REG_CLEAR_COLOR 0x04000350
#define REG_CLEAR_DEPTH 0x04000354

/* banks B (texture slot 0) and E (texture palettes) in LCDC mode */
#define TEX_LCDC 0x06820000u
#define PAL_LCDC 0x06880000u

enum { PAL_TEXT = 0, PAL_HILITE = 1 };

/* the textures, packed from the start of slot 0; sizes are 8 << w, 8 << h */
static const struct {
  const char *name;
  u8 w, h;
} kTextures[TX_COUNT] = {{"marker", 4, 5},     {"wave_ring", 3, 3}, {"hyouka", 5, 3},
                         {"combo_num", 5, 2},  {"roll_base", 4, 4}, {"gauge_frame", 4, 1},
                         {"gauge_fill", 4, 1}, {"gauge_cap", 1, 1}, {"gauge_tick", 1, 1}};
/* 16-colour palettes, one after another; the marker's in the order of the
   groups' colours (a note's N_FLAGS & 3) */
enum {
  PL_YELLOW,
  PL_GREEN,
  PL_BLUE,
  PL_RED,
  PL_GREY,
  PL_RING,
  PL_JUDGE,
  PL_COMBO,
  PL_SPINNER,
  PL_FRAME,
  PL_FILL,
  PL_CAP,
  PL_TICK,
  PL_COUNT
};
static const char *const kPalettes[PL_COUNT] = {
    "marker_y",  "marker_g",  "marker_b",    "marker_r",   "marker_gs", "wave_ring01", "hyouka",
    "combo_num", "roll_base", "gauge_frame", "gauge_fill", "gauge_cap", "gauge_tick"};

/* clip space from screen pixels given as 4.12 vertex values of pixel x 64:
   x' = 1.5x - 3, y' = 3 - 2y, z' = z, w = 3, so that (x' + w) / 2w and
   (w - y') / 2w are the pixel over the screen's size, exactly */
static const i32 kProjection[16] = {6144, 0, 0, 0, 0, -8192, 0, 0, 0, 0, 4096, 0, -12288, 12288, 0, 12288};
/* each quad lies this much (4.12) behind the one before it, from Z_NEAR */
#define Z_NEAR (-8192)
#define Z_STEP 16

static void copy32(u32 dst, const unsigned int *src, u32 words) {
  for (u32 k = 0; k < words; ++k) R32(dst + 4 * k) = src[k];
}

static void put(u32 map, u32 col, u32 row, const char *s, u32 pal) {
  for (; *s && col < 32; ++s, ++col) {
    u32 c = (u8)*s;
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c < 32 || c >= 96) c = '?';
    R16(map + 2 * (32 * row + col)) = (c - 32) | pal << 12;
  }
}

static void put_num(u32 map, u32 col, u32 row, u32 v, u32 width) {
  char buf[12];
  for (u32 k = 0; k < width; ++k) {
    buf[width - 1 - k] = '0' + v % 10;
    v /= 10;
  }
  buf[width] = 0;
  put(map, col, row, buf, PAL_TEXT);
}

static u32 len_of(const char *s) {
  u32 n = 0;
  while (s[n]) ++n;
  return n;
}

/* a label centred on a place of the lower screen */
static void label(i32 x, i32 y, const char *s, u32 pal) {
  i32 col = x / 8 - (i32)len_of(s) / 2;
  if (col < 0) col = 0;
  put(MAP_A, col, y / 8, s, pal);
}

static void clear_map(u32 map) {
  for (u32 k = 0; k < 32 * 24; ++k) R16(map + 2 * k) = 0;
}

/* ---- the 3D layer ----

   Each quad lies behind the ones drawn before it. The frame's geometry
   commands are packed into the heap's gx buffer and sent to GXFIFO by DMA,
   whenever the buffer fills and at the end. */

#define GX_WORDS (HEAP_GX_SIZE / 4)
#define GX_BUF ((u32 *)HEAP_GX)
/* packed command headers: up to four command numbers, the first lowest */
#define PACK(a, b, c, d) ((a) | (b) << 8 | (c) << 16 | (d) << 24)
enum {
  C_MTX_MODE = 0x10,
  C_MTX_IDENTITY = 0x15,
  C_MTX_LOAD_4X4 = 0x16,
  C_COLOR = 0x20,
  C_TEXCOORD = 0x22,
  C_VTX_16 = 0x23,
  C_VTX_XY = 0x25,
  C_POLYGON_ATTR = 0x29,
  C_TEXIMAGE_PARAM = 0x2A,
  C_PLTT_BASE = 0x2B,
  C_BEGIN_VTXS = 0x40,
  C_END_VTXS = 0x41,
  C_SWAP_BUFFERS = 0x50,
  C_VIEWPORT = 0x60
};

static void gx_flush(void) {
  if (!G->gx_n) return;
  __asm__ volatile("" ::: "memory"); /* the words are in RAM before the DMA reads them */
  R32(0x040000D4) = HEAP_GX;
  R32(0x040000D8) = 0x04000400;            /* GXFIFO */
  R32(0x040000DC) = G->gx_n | 0x84400000u; /* now, 32-bit, to one address */
  while (R32(0x040000DC) & 0x80000000u) {
  }
  G->gx_n = 0;
}

/* room for n more words */
static u32 *gx_room(u32 n) {
  if (G->gx_n + n > GX_WORDS) gx_flush();
  u32 *w = GX_BUF + G->gx_n;
  G->gx_n += n;
  return w;
}

static void bind(u32 tex, u32 pal) {
  u32 p = G->tex_param[tex];
  if (p == G->bound_tex && pal == G->bound_pal) return;
  G->bound_tex = p;
  G->bound_pal = pal;
  u32 *w = gx_room(3);
  w[0] = PACK(C_TEXIMAGE_PARAM, C_PLTT_BASE, 0, 0);
  w[1] = p;
  w[2] = 2 * pal;
}

/* the screen rectangle (x0, y0)-(x1, y1) showing the texels (s0, t0)-(s1,
   t1) of the bound texture; nothing when it lies off the screen */
static void quad(i32 x0, i32 y0, i32 x1, i32 y1, u32 s0, u32 t0, u32 s1, u32 t1) {
  if (x1 <= 0 || y1 <= 0 || x0 >= 256 || y0 >= 192) return;
  u32 left = (u32)(x0 * 64) & 0xFFFF, right = (u32)(x1 * 64) & 0xFFFF;
  u32 top = (u32)(y0 * 64) << 16, bottom = (u32)(y1 * 64) << 16;
  s0 *= 16;
  s1 *= 16;
  t0 <<= 20;
  t1 <<= 20;
  u32 *w = gx_room(11);
  w[0] = PACK(C_TEXCOORD, C_VTX_16, C_TEXCOORD, C_VTX_XY);
  w[1] = s0 | t0;
  w[2] = left | top;
  w[3] = (u32)G->depth & 0xFFFF;
  w[4] = s0 | t1;
  w[5] = left | bottom;
  w[6] = PACK(C_TEXCOORD, C_VTX_XY, C_TEXCOORD, C_VTX_XY);
  w[7] = s1 | t1;
  w[8] = right | bottom;
  w[9] = s1 | t0;
  w[10] = right | top;
  G->depth += Z_STEP;
}

/* data/3d/<name><ext> into VRAM at dst: its first bytes, zeros past its end */
static void load3d(const char *name, const char *ext, u32 dst, u32 bytes) {
  char path[40];
  u32 n = 0;
  for (const char *c = "data/3d/"; *c; ++c) path[n++] = *c;
  for (const char *c = name; *c && n < 24; ++c) path[n++] = *c;
  for (const char *c = ext; *c; ++c) path[n++] = *c;
  path[n] = 0;
  for (u32 k = 0; k < bytes; k += 4) R32(HEAP_CHART + k) = 0;
  file_read(path, HEAP_CHART, bytes);
  dma_copy32(dst, HEAP_CHART, bytes / 4);
}

static void textures_init(void) {
  R8(0x04000241) = 0x80; /* banks B and E to the CPU for the copies */
  R8(0x04000244) = 0x80;
  u32 at = 0;
  for (u32 k = 0; k < TX_COUNT; ++k) {
    u32 bytes = (8u << kTextures[k].w) * (8u << kTextures[k].h) / 2;
    load3d(kTextures[k].name, ".ntft", TEX_LCDC + at, bytes);
    G->tex_param[k] = at >> 3 | (u32)kTextures[k].w << 20 | (u32)kTextures[k].h << 23 | 3u << 26 |
                      (u32)TEX_PARAM_BIT29 << 29;
    at += bytes;
  }
  for (u32 k = 0; k < PL_COUNT; ++k) load3d(kPalettes[k], ".ntfp", PAL_LCDC + 32 * k, 32);
  R8(0x04000241) = 0x83;       /* bank B: texture slot 0 */
  R8(0x04000244) = 0x83;       /* bank E: texture palettes */
  R32(REG_DISP3DCNT) = 0x0009; /* textures, blending */
  R32(REG_CLEAR_COLOR) = 0;    /* transparent over BG1 */
  R32(REG_CLEAR_DEPTH) = 0x7FFF;
  u32 *w = gx_room(21);
  w[0] = PACK(C_MTX_MODE, C_MTX_LOAD_4X4, C_MTX_MODE, C_MTX_IDENTITY);
  w[1] = 0; /* the projection */
  for (u32 k = 0; k < 16; ++k) w[2 + k] = (u32)kProjection[k];
  w[18] = 2; /* position and vector: the identity */
  w[19] = PACK(C_VIEWPORT, 0, 0, 0);
  w[20] = 0xBFFF0000; /* the whole screen */
  gx_flush();
}

void draw_init(void) {
  R32(0x04000304) = 0x020F;     /* both engines (and the 3D ones), engine A below */
  R8(0x04000240) = 0x81;        /* bank A: engine A's backgrounds */
  R8(0x04000242) = 0x84;        /* bank C: engine B's backgrounds */
  R32(0x04000000) = 0x00010308; /* mode 0, BG0 the 3D layer, BG1, shown */
  R16(0x04000008) = 0x0000;     /* BG0 (3D): priority 0 */
  R16(0x0400000A) = 0x1F01;     /* BG1: tiles at 0, map 31, priority 1 */
  R32(0x04001000) = 0x00010100; /* engine B: BG0 */
  R16(0x04001008) = 0x1F00;
  copy32(0x06000000, gfx_font, sizeof gfx_font / 4);
  copy32(0x06200000, gfx_font, sizeof gfx_font / 4);
  copy32(0x05000000, gfx_bg_palette, 8);
  copy32(0x05000400, gfx_bg_palette, 8);
  /* the highlight bank: its ink yellow */
  R16(0x05000020 + 2) = 0x1B9F;
  R16(0x05000420 + 2) = 0x1B9F;
  R16(0x05000020 + 4) = 0;
  R16(0x05000420 + 4) = 0;
  textures_init();
  clear_map(MAP_A);
  clear_map(MAP_B);
  put(MAP_B, 1, 1, GAME_TITLE, PAL_HILITE);
  put(MAP_B, 1, 2, "STAND-IN " GAME_ID, PAL_TEXT);
}

static const char *const kSceneNames[SC_COUNT] = {"POWER ON",   "TUTORIAL",  "TITLE",  "MAIN MENU",
                                                  "DIFFICULTY", "STAGE MAP", "INTRO",  "SONG",
                                                  "CLEARED",    "RESULTS",   "FAILED", "CHART ERROR"};

void draw_scene(u32 sc) {
  clear_map(MAP_A);
  for (u32 r = 4; r < 24; ++r)
    for (u32 c = 0; c < 32; ++c) R16(MAP_B + 2 * (32 * r + c)) = 0;
  put(MAP_B, 1, 4, kSceneNames[sc], PAL_HILITE);
  G->drawn_frame = G->drawn_score = G->drawn_combo = G->drawn_life = G->drawn_clock = 0xFFFFFFFF;
  switch (sc) {
    case SC_POWER_ON:
      label(128, 96, "POWER ON", PAL_TEXT);
      break;
    case SC_TITLE:
      label(128, 64, GAME_TITLE, PAL_HILITE);
      label(128, 150, "TAP TO START", PAL_TEXT);
      break;
    case SC_TUTORIAL:
      label(128, 48, "TUTORIAL", PAL_HILITE);
      label(128, 80, "TAP THE STAR", PAL_TEXT);
      put_num(MAP_A, 15, 12, G->tutorial_taps, 1);
      label(REPEAT_X - 4, REPEAT_Y, "*", PAL_HILITE);
      break;
    case SC_MAIN_MENU:
      label(MENU_X, MENU_Y, "PLAY", PAL_HILITE);
      break;
    case SC_DIFFICULTY: {
      u32 d = F32(PS, 0) & 3;
      if (CARD_Y0) {
        static const u32 kCards[4] = {CARD_Y0, CARD_Y1, CARD_Y2, CARD_Y3};
        for (u32 k = 0; k < 4; ++k)
          label(128, kCards[k], kDifficultyNames[k], k == d ? PAL_HILITE : PAL_TEXT);
      } else {
        label(128, 96, "< >", PAL_TEXT);
        label(128, 112, kDifficultyNames[d], PAL_HILITE);
      }
      label(DIFF_OK_X, DIFF_OK_Y, "OK", PAL_HILITE);
      break;
    }
    case SC_MAP: {
      u32 s = G->cursor % STAGE_COUNT;
      label(128, 24, "< STAGE >", PAL_TEXT);
      label(128, 40, kStages[s], PAL_HILITE);
      put(MAP_A, 1, 6, kTitles[s], PAL_TEXT);
      label(MAP_BOOT_X, MAP_BOOT_Y, "[*]", F8(PS, STAGE_OFFSET) == s ? PAL_HILITE : PAL_TEXT);
      label(GO_X - 4, GO_Y, "GO", PAL_HILITE);
      break;
    }
    case SC_INTRO:
      label(128, 64, kStages[G->stage % STAGE_COUNT], PAL_HILITE);
      put(MAP_A, 1, 10, kTitles[G->stage % STAGE_COUNT], PAL_TEXT);
      label(SKIP_X - 8, SKIP_Y, "SKIP", PAL_TEXT);
      break;
    case SC_SONG:
      break;
    case SC_CLEARED:
      label(128, 80, "CLEARED!", PAL_HILITE);
      label(SKIP_X - 8, SKIP_Y, "SKIP", PAL_TEXT);
      break;
    case SC_FAILED:
      label(128, 80, "FAILED", PAL_HILITE);
      break;
    case SC_RESULTS: {
      static const char *const kNames[4] = {"300", "100", " 50", "MISS"};
      for (u32 g = 0; g < 4; ++g) {
        put(MAP_A, 6, 4 + 2 * g, kNames[g], PAL_TEXT);
        put_num(MAP_A, 12, 4 + 2 * g, F32(PS, PS_COUNT0 + 4 * g), 4);
      }
      put(MAP_A, 6, 13, "SCORE", PAL_TEXT);
      put_num(MAP_A, 12, 13, F32(PS, SCORE_OFFSET), 8);
      put(MAP_A, 6, 15, "COMBO", PAL_TEXT);
      put_num(MAP_A, 12, 15, F32(PS, PS_MAX_COMBO), 4);
      put(MAP_A, 6, 17, G->cleared ? "CLEARED" : "FAILED", PAL_HILITE);
      label(RESULTS_TAP_0 - 4, RESULTS_TAP_1, "OK", PAL_HILITE);
      break;
    }
    case SC_ERROR:
      label(128, 80, "CHART ERROR", PAL_HILITE);
      put_num(MAP_A, 15, 12, G->error, 2);
      break;
  }
}

void draw_mark(u32 n, u32 grade) {
  u32 *m = G->marks[G->next_mark++ & 3];
  m[0] = F32(n, N_X);
  m[1] = F32(n, N_Y);
  m[2] = grade;
  m[3] = G->clock + 30;
}

/* a marker cell (32 x 32: 0 to 15 numbered, 16 plain) centred on (x, y) */
static void circle(i32 x, i32 y, u32 cell, u32 pal) {
  bind(TX_MARKER, pal);
  u32 s = (cell & 3) * 32, t = (cell >> 2) * 32;
  quad(x - 16, y - 16, x + 16, y + 16, s, t, s + 32, t + 32);
}

/* the life bar along the top: the cap and the quarter ticks over the fill
   over the frame */
static void life_bar(u32 life) {
  u32 w = life >= LIFE_START ? 124 : 124 * life / LIFE_START;
  i32 end = 66 + (i32)w;
  bind(TX_CAP, PL_CAP);
  quad(end - 8, 0, end + 8, 16, 0, 0, 16, 16);
  bind(TX_TICK, PL_TICK);
  for (i32 k = 1; k < 4; ++k) quad(58 + 31 * k, 0, 74 + 31 * k, 16, 0, 0, 16, 16);
  bind(TX_FILL, PL_FILL);
  if (w) quad(66, 2, end, 14, 2, 2, 2 + w, 14);
  bind(TX_FRAME, PL_FRAME);
  quad(64, 0, 192, 16, 0, 0, 128, 16);
}

/* the combo at the lower left: its digits and the "x" (cell 10), 20 x 32
   texels a cell drawn at half size */
static void combo(u32 v) {
  u32 digits[4], n = 0;
  if (v > 9999) v = 9999;
  do {
    digits[n++] = v % 10;
    v /= 10;
  } while (v);
  bind(TX_COMBO, PL_COMBO);
  i32 x = 2;
  for (; n; x += 10) {
    u32 s = 20 * digits[--n];
    quad(x, 174, x + 10, 190, s, 0, s + 20, 32);
  }
  quad(x, 174, x + 10, 190, 200, 0, 220, 32);
}

static void draw_notes(void) {
  u32 c = G->clock, looked = 0;
  for (u32 i = G->first_live; i < G->nnotes && looked < 96; ++i, ++looked) {
    u32 n = note_ptr(i), st = F8(n, N_STATE), kind = F8(n, N_KIND);
    if (st == ST_WAITING) break;
    if (st == ST_DONE) continue;
    i32 x = (i32)F32(n, N_X), y = (i32)F32(n, N_Y);
    u32 hit = hit_of(n);
    if (kind == 2) {
      bind(TX_SPINNER, PL_SPINNER);
      quad(x - 32, y - 32, x + 32, y + 32, 0, 0, 128, 128);
      continue;
    }
    u32 colour = F8(n, N_FLAGS) & 3, number = F8(n, N_COMBO);
    if (kind == 1) {
      i32 bx, by, ex, ey;
      ball(n, c, &bx, &by);
      ball(n, hit + F32(n, N_POINTS) - 1, &ex, &ey);
      circle(bx, by, 16, PL_GREY);
      circle(ex, ey, 16, colour);
      if (st == ST_SLIDING) continue;
    }
    if (c < hit) {
      /* the ring closes from 1.65 to 0.55 of its size over the approach */
      u32 r = (141 + (282 * (hit - c)) / (G->approach ? G->approach : 60)) / 8;
      if (r > 128) r = 128;
      bind(TX_RING, PL_RING);
      quad(x - (i32)r, y - (i32)r, x + (i32)r, y + (i32)r, 0, 0, 64, 64);
    }
    circle(x, y, number >= 1 && number <= 15 ? number : 16, colour);
  }
  bind(TX_JUDGE, PL_JUDGE);
  for (u32 m = 0; m < 4; ++m) {
    u32 *mk = G->marks[m];
    if (mk[3] > c && mk[3] <= c + 30) {
      i32 x = (i32)mk[0], y = (i32)mk[1];
      quad(x - 32, y - 56, x + 32, y + 8, 64 * mk[2], 0, 64 * mk[2] + 64, 64);
    }
  }
}

static void status(u32 row, const char *name, u32 value, u32 *drawn, u32 width) {
  if (*drawn == value) return;
  *drawn = value;
  put(MAP_B, 1, row, name, PAL_TEXT);
  put_num(MAP_B, 8, row, value, width);
}

void draw_frame(void) {
  status(22, "VBLANK", G->frame, &G->drawn_frame, 6);
  if (G->sc == SC_SONG) {
    status(6, "CLOCK", G->clock, &G->drawn_clock, 5);
    status(8, "SCORE", F32(PS, SCORE_OFFSET), &G->drawn_score, 8);
    status(10, "COMBO", F16(PS, COMBO_OFFSET), &G->drawn_combo, 4);
    status(12, "LIFE", F32(PS, PS_LIFE), &G->drawn_life, 3);
    u32 *w = gx_room(4);
    w[0] = PACK(C_POLYGON_ATTR, C_COLOR, C_BEGIN_VTXS, 0);
    w[1] = 0x001F00C0; /* opaque, both faces */
    w[2] = 0x7FFF;
    w[3] = 1; /* quads */
    G->bound_tex = G->bound_pal = 0xFFFFFFFF;
    G->depth = Z_NEAR;
    life_bar(F32(PS, PS_LIFE));
    combo(F16(PS, COMBO_OFFSET));
    draw_notes();
    w = gx_room(1);
    w[0] = PACK(C_END_VTXS, 0, 0, 0);
  }
  u32 *w = gx_room(2);
  w[0] = PACK(C_SWAP_BUFFERS, 0, 0, 0);
  w[1] = 0;
  gx_flush();
}
