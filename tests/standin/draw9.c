/* Drawing of a stand-in: text on both screens (engine B above: the status;
   engine A below: the scene's buttons on BG1, the life bar) and the notes,
   their approach rings, slider balls, spinners and judgement marks as
   objects of engine A. Engine A's BG0 stays free for a 3D layer; every
   picture comes from gfx.h, made from the data/3d/ textures. */
#include "game9.h"
#include "gfx.h"

#define MAP_A 0x0600F800u
#define MAP_B 0x0620F800u
#define OAM HEAP_OAM

enum { PAL_TEXT = 0, PAL_HILITE = 1 };
/* objects' tiles: the circles (17 cells of 16 tiles), the ring, the marks,
   the spinner; object palettes: yellow, green, blue, red, grey, ring,
   marks, spinner */
enum { T_CIRCLES = 0, T_RING = 272, T_MARKS = 336, T_SPINNER = 592 };
enum { P_GREY = 4, P_RING = 5, P_MARKS = 6, P_SPINNER = 7 };
enum { TILE_SOLID = 64, TILE_FULL = 65, TILE_EMPTY = 66 };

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

static void hide_objects(void) {
  for (u32 k = 0; k < 128; ++k) {
    R16(OAM + 8 * k) = 0x0200;
    R16(OAM + 8 * k + 2) = 0;
    R16(OAM + 8 * k + 4) = 0;
  }
}

void draw_init(void) {
  R32(0x04000304) = 0x020F;     /* both engines (and the 3D ones), engine A below */
  R8(0x04000240) = 0x81;        /* bank A: engine A's backgrounds */
  R8(0x04000241) = 0x82;        /* bank B: engine A's objects */
  R8(0x04000242) = 0x84;        /* bank C: engine B's backgrounds */
  R32(0x04000000) = 0x00011210; /* mode 0, BG1, objects (1D), shown */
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
  copy32(0x06400000 + 32 * T_CIRCLES, gfx_circles, sizeof gfx_circles / 4);
  copy32(0x06400000 + 32 * T_RING, gfx_ring, sizeof gfx_ring / 4);
  copy32(0x06400000 + 32 * T_MARKS, gfx_marks, sizeof gfx_marks / 4);
  copy32(0x06400000 + 32 * T_SPINNER, gfx_spinner, sizeof gfx_spinner / 4);
  copy32(0x05000200, gfx_obj_palettes, sizeof gfx_obj_palettes / 4);
  clear_map(MAP_A);
  clear_map(MAP_B);
  hide_objects();
  dma_copy32(0x07000000, OAM, 256);
  put(MAP_B, 1, 1, GAME_TITLE, PAL_HILITE);
  put(MAP_B, 1, 2, "STAND-IN " GAME_ID, PAL_TEXT);
}

static const char *const kSceneNames[SC_COUNT] = {"POWER ON",   "TUTORIAL",  "TITLE",  "MAIN MENU",
                                                  "DIFFICULTY", "STAGE MAP", "INTRO",  "SONG",
                                                  "CLEARED",    "RESULTS",   "FAILED", "CHART ERROR"};

static void life_bar(u32 life) {
  u32 full = life * 16 / LIFE_START;
  for (u32 k = 0; k < 16; ++k) R16(MAP_A + 2 * (8 + k)) = k < full ? TILE_FULL : TILE_EMPTY;
}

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
      life_bar(F32(PS, PS_LIFE));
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
  if (sc != SC_SONG) {
    hide_objects();
    G->objs_shown = 0;
  }
}

void draw_mark(u32 n, u32 grade) {
  u32 *m = G->marks[G->next_mark++ & 3];
  m[0] = F32(n, N_X);
  m[1] = F32(n, N_Y);
  m[2] = grade;
  m[3] = G->clock + 30;
}

/* object k at (x, y) - its half size, hidden off the screen */
static u32 obj(u32 k, i32 x, i32 y, u32 a0, u32 a1, u32 a2) {
  if (k >= 128) return k;
  if (x < -128 || x > 256 || y < -128 || y > 192) return k;
  R16(OAM + 8 * k) = (y & 0xFF) | a0;
  R16(OAM + 8 * k + 2) = (x & 0x1FF) | a1;
  R16(OAM + 8 * k + 4) = a2;
  return k + 1;
}

/* affine group g scaled by s / 256 (drawn s / 256 times as large) */
static void scale(u32 g, u32 s) {
  u32 inv = s ? (256 * 256) / s : 256;
  R16(OAM + 32 * g + 6) = inv;
  R16(OAM + 32 * g + 14) = 0;
  R16(OAM + 32 * g + 22) = 0;
  R16(OAM + 32 * g + 30) = inv;
}

static void draw_notes(void) {
  hide_objects();
  u32 k = 0, groups = 0, c = G->clock;
  for (u32 i = G->first_live; i < G->nnotes && k < 120; ++i) {
    u32 n = note_ptr(i), st = F8(n, N_STATE), kind = F8(n, N_KIND);
    if (st == ST_WAITING) break;
    if (st == ST_DONE) continue;
    i32 x = (i32)F32(n, N_X), y = (i32)F32(n, N_Y);
    u32 hit = hit_of(n);
    if (kind == 2) {
      k = obj(k, x - 32, y - 32, 0, 3u << 14, T_SPINNER | 2u << 10 | P_SPINNER << 12);
      continue;
    }
    u32 colour = F8(n, N_FLAGS) & 3, number = F8(n, N_COMBO);
    u32 cell = number >= 1 && number <= 15 ? number : 16;
    if (kind == 1) {
      i32 bx, by;
      ball(n, c, &bx, &by);
      i32 ex, ey;
      ball(n, hit + F32(n, N_POINTS) - 1, &ex, &ey);
      k = obj(k, bx - 16, by - 16, 0, 2u << 14, T_CIRCLES | 1u << 10 | P_GREY << 12);
      k = obj(k, ex - 16, ey - 16, 0, 2u << 14, (T_CIRCLES + 16 * 16) | 2u << 10 | colour << 12);
      if (st == ST_SLIDING) continue;
    }
    if (c < hit && groups < 32) {
      /* the ring closes from 1.65 to 0.55 of its size over the approach */
      u32 left = hit - c, s = 141 + (282 * left) / (G->approach ? G->approach : 60);
      scale(groups, s);
      k = obj(k, x - 64, y - 64, 0x0300, groups << 9 | 3u << 14, T_RING | 0u << 10 | P_RING << 12);
      ++groups;
    }
    k = obj(k, x - 16, y - 16, 0, 2u << 14, (T_CIRCLES + 16 * cell) | 1u << 10 | colour << 12);
  }
  for (u32 m = 0; m < 4; ++m) {
    u32 *mk = G->marks[m];
    if (mk[3] > c && mk[3] <= c + 30)
      k = obj(k, (i32)mk[0] - 32, (i32)mk[1] - 56, 0, 3u << 14, (T_MARKS + 64 * mk[2]) | P_MARKS << 12);
  }
  G->objs_shown = 1;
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
    u32 life = F32(PS, PS_LIFE);
    if (life != G->drawn_life) life_bar(life);
    status(12, "LIFE", life, &G->drawn_life, 3);
    draw_notes();
  }
  dma_copy32(0x07000000, OAM, 256);
}
