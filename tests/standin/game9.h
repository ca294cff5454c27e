/* The ARM9 program's state and helpers, shared by its game and drawing
   parts. */
#pragma once

#include "standin.h"

#define F32(p, off) (*(volatile u32 *)((u32)(p) + (off)))
#define F16(p, off) (*(volatile u16 *)((u32)(p) + (off)))
#define S16(p, off) (*(volatile i16 *)((u32)(p) + (off)))
#define F8(p, off) (*(volatile u8 *)((u32)(p) + (off)))

#define VERD ((volatile u32 *)VERDICT)
#define NOTE_TAB ((volatile u32 *)NOTE_TABLE)
#define PS HEAP_PLAY
#define HEADER 0x027FFE00u

/* assembly (crt9.S) */
u32 judge(u32 note, u32 frame);
void intr_wait(u32 discard, u32 mask);
u32 bios_crc16(u32 crc, const void *data, u32 len);
void start_irqs(void);
void dma_copy32(u32 dst, u32 src, u32 words);

/* game9.c: the first bytes of a cartridge file, at most max, into dst;
   the file's size, -1 when there is no such file */
i32 file_read(const char *path, u32 dst, u32 max);

/* draw9.c */
void draw_init(void);
void draw_scene(u32 scene);
void draw_frame(void);
void draw_mark(u32 note, u32 grade);

enum {
  SC_POWER_ON,
  SC_TUTORIAL,
  SC_TITLE,
  SC_MAIN_MENU,
  SC_DIFFICULTY,
  SC_MAP,
  SC_INTRO,
  SC_SONG,
  SC_CLEARED,
  SC_RESULTS,
  SC_FAILED,
  SC_ERROR,
  SC_COUNT
};

extern const u32 kSceneIds[SC_COUNT];

/* chart errors (the error scene shows the number) */
enum {
  ERR_NONE,
  ERR_NO_FILE,
  ERR_SIZE,
  ERR_MAGIC,
  ERR_COUNT,
  ERR_ORDER,
  ERR_KIND,
  ERR_PLACE,
  ERR_PATH,
  ERR_SPINNER,
  ERR_END,
  ERR_STAGE
};

/* the data/3d/ textures the 3D layer draws with */
enum { TX_MARKER, TX_RING, TX_JUDGE, TX_COMBO, TX_SPINNER, TX_FRAME, TX_FILL, TX_CAP, TX_TICK, TX_COUNT };

struct game {
  u32 frame;    /* the VBlank of this frame */
  u32 last_seq; /* the mailbox's VBlank seen last */
  u32 sc;       /* current scene (SC_...) */
  u32 scene_at; /* frame the scene began */
  u32 fade_to;  /* scene after the fade, SC_COUNT: none */
  u32 fade_at;
  u32 keys, keys_new;
  u32 pen, pen_new, pen_up, pen_moved;
  i32 pen_x, pen_y;
  u32 real_pen, real_x, real_y; /* the stylus as the ARM7 read it */
  u32 fresh;                    /* no valid save */
  u32 tutorial_taps;
  u32 cursor;
  /* the song */
  u32 nnotes, cur, first_live;
  u32 approach, radius;
  u32 end_frame, beat, melody;
  u32 song_obj, songs;
  u32 clock;
  u32 pb_pen, pb_x, pb_y; /* the stylus of a replay being played */
  u32 recording;
  u32 error;
  u32 stage, difficulty;
  u32 cleared;
  u32 hits;
  u32 autoplay;
  /* the file system */
  u32 fnt_size, fat_size;
  u32 bounce[128];
  /* drawing */
  u32 drawn_frame, drawn_score, drawn_combo, drawn_life, drawn_clock;
  u32 tex_param[TX_COUNT];  /* TEXIMAGE_PARAM of each texture */
  u32 bound_tex, bound_pal; /* the ones last sent */
  i32 depth;                /* z of the next quad */
  u32 gx_n;                 /* words in the gx buffer */
  u32 marks[4][4];          /* x, y, grade, until */
  u32 next_mark;
};

static inline u32 note_ptr(u32 i) { return HEAP_NOTES + i * NOTE_STRIDE; }
static inline u32 hit_of(u32 n) { return F16(n, N_TIMES + 2); }
static inline u32 appear_of(u32 n) { return F16(n, N_TIMES); }
void ball(u32 n, u32 f, i32 *x, i32 *y);
extern const char *const kStages[STAGE_COUNT];
extern const char *const kTitles[STAGE_COUNT];
extern const char *const kDifficultyNames[4];

#define G ((struct game *)HEAP_STATE)
