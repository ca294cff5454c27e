/* The ARM9 program of a stand-in game: one frame of work after each VBlank
   (the ARM7's IPC sync interrupt says its stylus reading is in the
   mailbox): input, the scene machine, the song, drawing and the verdict
   block. All state lives in the heap objects above the game's heap_start;
   the per-game facts come from facts.h. Built three times, once per game. */
#include "game9.h"

/* Indexed by the SC_ values. These ids go into the scene objects at boot and into the verdict's
   scene list. */
const u32 kSceneIds[SC_COUNT] = {SCENE_POWER_ON,   SCENE_TUTORIAL, SCENE_TITLE,  SCENE_MAIN_MENU,
                                 SCENE_DIFFICULTY, SCENE_MAP,      SCENE_INTRO,  SCENE_SONG,
                                 SCENE_CLEARED,    SCENE_RESULTS,  SCENE_FAILED, SCENE_ERROR};

/* Works in whole words: addr must be word-aligned, and a byte count that is not a multiple of four
   is rounded up. */
static void fill32(u32 addr, u32 value, u32 bytes) {
  for (u32 k = 0; k < bytes; k += 4) R32(addr + k) = value;
}

/* Goes byte by byte, so neither address needs alignment. It runs upwards, so overlapping ranges
   copy correctly when dst lies below src. */
static void copy8(u32 dst, u32 src, u32 n) {
  for (u32 k = 0; k < n; ++k) R8(dst + k) = R8(src + k);
}

/* gcc may emit calls of these for struct copies */
void *memcpy(void *d, const void *s, unsigned n) {
  copy8((u32)d, (u32)s, n);
  return d;
}
void *memset(void *d, int v, unsigned n) {
  for (unsigned k = 0; k < n; ++k) ((u8 *)d)[k] = (u8)v;
  return d;
}

/* Both edges count as inside. A half-width of 0 with x equal to cx leaves just the test of y,
   which the difficulty cards use. */
static u32 inside(i32 x, i32 y, i32 cx, i32 cy, i32 dx, i32 dy) {
  return x >= cx - dx && x <= cx + dx && y >= cy - dy && y <= cy + dy;
}

/* True just on the frame the stylus goes down, so holding it on a button acts once. */
static u32 tapped_at(i32 cx, i32 cy) {
  return G->pen_new && inside(G->pen_x, G->pen_y, cx, cy, TAP_DX, TAP_DY);
}

/* ---- cartridge ---- */

/* 512 bytes of the cartridge from offset at (a multiple of 512) into G->bounce */
static void card_block(u32 at) {
  R16(0x040001A0) = 0x8000; /* the slot on, ROM mode */
  /* The eight command bytes: the read command, then the address with its highest byte first, then
     zeros. */
  R8(0x040001A8) = 0xB7;
  R8(0x040001A9) = at >> 24;
  R8(0x040001AA) = at >> 16;
  R8(0x040001AB) = at >> 8;
  R8(0x040001AC) = at;
  R8(0x040001AD) = 0;
  R8(0x040001AE) = 0;
  R8(0x040001AF) = 0;
  R32(0x040001A4) = 0xA1586000; /* start, 512 bytes */
  u32 n = 0;
  /* Bit 31 stays set while the transfer runs and bit 23 says a word is waiting. Each waiting word
     has to be read for the transfer to go on, so words beyond the 128 that fit are read and
     dropped. */
  while (R32(0x040001A4) & 0x80000000u) {
    if (R32(0x040001A4) & 0x00800000u) {
      u32 w = R32(0x04100010);
      if (n < 128) G->bounce[n++] = w;
    }
  }
}

/* Splits any range into 512-byte blocks. For offset 1000 and length 100, the block at 512 gives
   its last 24 bytes and the block at 1024 the other 76. A length of 0 reads nothing. */
static void card_read(u32 offset, u32 dst, u32 len) {
  while (len) {
    u32 block = offset & ~511u, skip = offset - block, n = 512 - skip;
    if (n > len) n = len;
    card_block(block);
    copy8(dst, (u32)G->bounce + skip, n);
    offset += n;
    dst += n;
    len -= n;
  }
}

/* Keeps both file tables in RAM, cut to 0x2000 and 0x1000 bytes. The stored sizes are the cut
   ones, so later lookups stay within what was read. It has to run before the first file_read. */
static void fs_load(void) {
  u32 fnt = R32(HEADER + 0x40), fnt_size = R32(HEADER + 0x44);
  u32 fat = R32(HEADER + 0x48), fat_size = R32(HEADER + 0x4C);
  if (fnt_size > 0x2000) fnt_size = 0x2000;
  if (fat_size > 0x1000) fat_size = 0x1000;
  G->fnt_size = fnt_size;
  G->fat_size = fat_size;
  card_read(fnt, HEAP_FNT, fnt_size);
  card_read(fat, HEAP_FAT, fat_size);
}

/* Reads past the loaded table give 0, which the search takes as the end of a directory's list. */
static u32 fnt8(u32 off) { return off < G->fnt_size ? R8(HEAP_FNT + off) : 0; }
static u32 fnt16(u32 off) { return fnt8(off) | fnt8(off + 1) << 8; }
static u32 fnt32(u32 off) { return fnt16(off) | fnt16(off + 2) << 16; }

/* file id of a path ("data/seq/x.seq_"), or -1 */
static i32 fs_find(const char *path) {
  /* Starts at the root and goes down one path component per round of the outer loop. */
  u32 dir = 0;
  for (;;) {
    const char *part = path;
    u32 len = 0;
    while (part[len] && part[len] != '/') ++len;
    u32 last = part[len] == 0;
    /* p is the offset of the directory's name list and file the id of its first file. Later files
       in the list take the following ids. */
    u32 entry = 8 * dir, p = fnt32(entry), file = fnt16(entry + 4);
    u32 found = 0;
    /* The limit on entries per directory makes the search end even if the table is damaged. */
    for (u32 guard = 0; guard < 4096; ++guard) {
      u32 tl = fnt8(p);
      if (!tl || p >= G->fnt_size) break;
      ++p;
      u32 n = tl & 0x7F, same = n == len;
      for (u32 k = 0; same && k < n; ++k) same = fnt8(p + k) == (u8)part[k];
      if (tl & 0x80) {
        /* A directory can match just a middle component and a file just the last one, so a file
           and a directory of the same name are not mixed up. */
        if (same && !last) {
          dir = fnt16(p + n) & 0xFFF;
          found = 1;
          break;
        }
        p += n + 2;
      } else {
        if (same && last) return (i32)file;
        ++file;
        p += n;
      }
    }
    if (!found) return -1;
    path = part + len + 1;
  }
}

/* Returns the file's full size even when max cut the read short, which lets chart_load notice a
   chart too big for its buffer. An empty file gives 0; a missing one, or an id outside the
   allocation table, gives -1. */
i32 file_read(const char *path, u32 dst, u32 max) {
  i32 id = fs_find(path);
  if (id < 0 || 8 * (u32)id + 8 > G->fat_size) return -1;
  u32 start = R32(HEAP_FAT + 8 * id), end = R32(HEAP_FAT + 8 * id + 4);
  if (end <= start) return 0;
  u32 size = end - start;
  card_read(start, dst, size < max ? size : max);
  return (i32)size;
}

/* ---- save ---- */

#define SPI_HOLD 0xA040
/* With this control value the chip is deselected after the next byte, which ends the command;
   SPI_HOLD keeps it selected between bytes. */
#define SPI_LAST 0xA000
/* Saves above 64 KB need three address bytes, smaller ones two. */
#define SAVE_WIDTH (SAVE_SIZE > 65536 ? 3 : 2)

/* SPI sends and receives at once: writing the byte starts the exchange, bit 7 stays set while it
   runs, and the reply is then in the same register. */
static u32 spi_byte(u32 b) {
  R16(0x040001A2) = b;
  while (R16(0x040001A0) & 0x80) {
  }
  return R16(0x040001A2) & 0xFF;
}

/* Leaves the chip selected so that data can follow. The caller must send its last byte under
   SPI_LAST. */
static void spi_command(u32 cmd, u32 addr) {
  R16(0x040001A0) = SPI_HOLD;
  spi_byte(cmd);
  for (i32 k = SAVE_WIDTH - 1; k >= 0; --k) spi_byte(addr >> (8 * k));
}

static void save_read(u32 addr, u32 dst, u32 len) {
  spi_command(0x03, addr);
  for (u32 k = 0; k < len; ++k) {
    /* The switch comes before the last byte is exchanged, since the control value decides what
       happens after that byte. */
    if (k + 1 == len) R16(0x040001A0) = SPI_LAST;
    R8(dst + k) = spi_byte(0);
  }
  /* With no data to read, one dummy byte is still needed to release the chip. */
  if (!len) {
    R16(0x040001A0) = SPI_LAST;
    spi_byte(0);
  }
}

static void save_write(u32 addr, u32 src, u32 len) {
  while (len) {
    u32 n = len < 32 ? len : 32;
    R16(0x040001A0) = SPI_LAST;
    spi_byte(0x06); /* WREN */
    spi_command(0x02, addr);
    for (u32 k = 0; k < n; ++k) {
      if (k + 1 == n) R16(0x040001A0) = SPI_LAST;
      spi_byte(R8(src + k));
    }
    addr += n;
    src += n;
    len -= n;
  }
}

/* the checksummed part of a copy: bytes 16 to B - 3, the CRC at B - 2 */
static u32 copy_valid(u32 copy) {
  /* With a block of B bytes the sum covers B - 18 bytes from byte 16, so it leaves out the header
     and the sum itself. */
  u32 crc = bios_crc16(0, (const void *)(copy + 16), SAVE_BLOCK - 18);
  return crc == (u32)(R8(copy + SAVE_BLOCK - 2) | R8(copy + SAVE_BLOCK - 1) << 8);
}

/* Builds an image in which each stage and difficulty is marked unplayed. Format 0 marks the rank
   with the largest signed value, so a real rank is lower; the other format sets its three scores
   to -1, so even a score of 0 beats them. */
static void save_fresh_records(void) {
  fill32(HEAP_SAVE_IMAGE, 0, 0x1000);
  for (u32 s = 0; s < STAGE_COUNT; ++s)
    for (u32 d = 0; d < DIFFICULTIES; ++d) {
      u32 r = HEAP_SAVE_IMAGE + 16 + s * SONG_STRIDE + d * DIFFICULTY_STRIDE;
      if (RECORD_FORMAT == 0) {
        F32(r, 0) = 0x7FFFFFFF;
      } else {
        F32(r, 0) = 0xFFFFFFFF;
        F32(r, 4) = 0xFFFFFFFF;
        F32(r, 8) = 0xFFFFFFFF;
        F8(r, 31) = 0xFF;
        F8(r, 32) = 0xFF;
        F8(r, 33) = 0xFF;
      }
    }
  F32(HEAP_SAVE_IMAGE, 0) = 0x31565353; /* "SSV1" */
}

/* Tries the copy at the start of the chip, then the one at its end. The verdict gets 1 or 2 for
   the copy used and 0 for neither; in that case the game counts as fresh and the title leads to
   the tutorial. */
static void save_load(void) {
  u32 copy = HEAP_SAVE_COPY;
  save_read(0, copy, SAVE_BLOCK);
  u32 from = 0;
  if (copy_valid(copy)) {
    from = 1;
  } else {
    save_read(SAVE_SIZE - SAVE_BLOCK, copy, SAVE_BLOCK);
    if (copy_valid(copy)) from = 2;
  }
  VERD[V_SAVE_LOADED] = from;
  if (!from) {
    G->fresh = 1;
    R32(SAVE_PTR) = 0; /* no save yet */
    return;
  }
  /* The image leaves out the copy's 16-byte header, so an offset in the image is 16 less than in
     the copy. */
  copy8(HEAP_SAVE_IMAGE, copy + 16, SAVE_BLOCK - 16);
  R32(SAVE_PTR) = HEAP_SAVE_IMAGE;
}

/* Sums the image, then writes it behind a header to both ends of the chip, one after the other. If
   one copy is damaged, save_load can still take the other. */
static void save_store(void) {
  u32 crc = bios_crc16(0, (const void *)HEAP_SAVE_IMAGE, SAVE_BLOCK - 18);
  /* Image offset B - 18 becomes B - 2 in the copy, which is where copy_valid looks for the sum. */
  R8(HEAP_SAVE_IMAGE + SAVE_BLOCK - 18) = crc;
  R8(HEAP_SAVE_IMAGE + SAVE_BLOCK - 17) = crc >> 8;
  u32 copy = HEAP_SAVE_COPY;
  const char *head = "STANDIN" GAME_ID;
  fill32(copy, 0, 16);
  for (u32 k = 0; head[k]; ++k) R8(copy + k) = head[k];
  copy8(copy + 16, HEAP_SAVE_IMAGE, SAVE_BLOCK - 16);
  save_write(0, copy, SAVE_BLOCK);
  save_write(SAVE_SIZE - SAVE_BLOCK, copy, SAVE_BLOCK);
  /* Needed after the tutorial's first save, because save_load left the pointer at 0 when it found
     no save. */
  R32(SAVE_PTR) = HEAP_SAVE_IMAGE;
  VERD[V_SAVE_WRITES] += 1;
}

/* rank of a result: 0 (S) all 300, 1 no miss and 90 %, 2 80 %, 3 70 %, 4 */
static u32 rank_of(void) {
  u32 c0 = F32(PS, PS_COUNT0), c1 = F32(PS, PS_COUNT1), c2 = F32(PS, PS_COUNT2), c3 = F32(PS, PS_COUNT3);
  u32 n = c0 + c1 + c2 + c3;
  if (!n) return 4;
  /* Compares with whole numbers instead of a percentage. Eight 300s, a 100 and a 50 give 2550 of
     3000: 25500 is below 27000 but not below 24000, so the rank is 2. */
  u32 got = 300 * c0 + 100 * c1 + 50 * c2, most = 300 * n;
  if (c0 == n) return 0;
  /* Nine 300s and a miss also reach 90 %, but the miss drops them to rank 2. */
  if (!c3 && got * 10 >= most * 9) return 1;
  if (got * 10 >= most * 8) return 2;
  if (got * 10 >= most * 7) return 3;
  return 4;
}

/* Merges the play just finished into the record of its stage and difficulty, in the RAM image;
   save_store then puts it on the chip. */
static void save_result(void) {
  if (G->stage >= STAGE_COUNT || G->difficulty >= DIFFICULTIES) return;
  u32 r = HEAP_SAVE_IMAGE + 16 + G->stage * SONG_STRIDE + G->difficulty * DIFFICULTY_STRIDE;
  i32 score = (i32)F32(PS, SCORE_OFFSET);
  u32 rank = rank_of();
  if (RECORD_FORMAT == 0) {
    /* Worked out before the rank is stored, because that store removes the unplayed mark tested
       here. Best rank and best score are kept apart and may come from different plays. */
    u32 better = (i32)F32(r, 4) < score || F32(r, 0) == 0x7FFFFFFF;
    if (rank < F32(r, 0)) F32(r, 0) = rank;
    if (better) {
      F32(r, 4) = (u32)score;
      /* The counts, the combo and the play count fill bytes 8 to 19, so they are stored just where
         a record has at least 20 bytes. */
      if (DIFFICULTY_STRIDE >= 20) {
        F16(r, 8) = F32(PS, PS_COUNT0);
        F16(r, 10) = F32(PS, PS_COUNT1);
        F16(r, 12) = F32(PS, PS_COUNT2);
        F16(r, 14) = F32(PS, PS_COUNT3);
        F16(r, 16) = F32(PS, PS_MAX_COMBO);
      }
    }
  } else {
    /* the three best scores at +0, +4, +8 with their ranks at +31.. */
    for (u32 k = 0; k < 3; ++k) {
      /* A score equal to an entry does not displace it; it is compared with the next one down. */
      if (score > (i32)F32(r, 4 * k)) {
        /* Moves lower entries down from the back, so none is overwritten before it is copied. With
           500, 300, 100 stored, a score of 400 leaves 500, 400, 300, and each rank moves with its
           score. */
        for (u32 j = 2; j > k; --j) {
          F32(r, 4 * j) = F32(r, 4 * (j - 1));
          F8(r, 31 + j) = F8(r, 31 + j - 1);
        }
        F32(r, 4 * k) = (u32)score;
        F8(r, 31 + k) = rank;
        /* The counts and the combo belong to the best score, so second and third places leave them
           alone. */
        if (k == 0) {
          F16(r, 12) = F32(PS, PS_COUNT0);
          F16(r, 14) = F32(PS, PS_COUNT1);
          F16(r, 16) = F32(PS, PS_COUNT2);
          F16(r, 18) = F32(PS, PS_COUNT3);
          F16(r, 20) = F32(PS, PS_MAX_COMBO);
        }
        break;
      }
    }
  }
  /* A negative FLAG_BYTE means the record has no such byte. */
  if (FLAG_BYTE >= 0) F8(r, FLAG_BYTE) = 1;
  /* plays */
  if (RECORD_FORMAT == 1) F16(r, 22) += 1;
  if (RECORD_FORMAT == 0 && DIFFICULTY_STRIDE >= 20) F16(r, 18) += 1;
}

/* ---- scenes ---- */

static void scene_chain(u32 sc) {
  /* Points the game's scene root at the scene's object, through a manager object when the chain is
     three deep, else directly. */
  u32 obj = HEAP_SCENES + 16 * sc;
  if (SCENE_DEPTH == 3) {
    R32(HEAP_MANAGER) = obj;
    R32(SCENE_ROOT) = HEAP_MANAGER;
  } else {
    R32(SCENE_ROOT) = obj;
  }
}

static void song_leave(void);
static void song_enter(void);
static void results_enter(void);

/* Switches at once, in a set order: the old song is closed while its object is still known, the
   new scene's entry work runs next, and the drawing comes last because it shows the values that
   work sets. */
static void set_scene(u32 sc) {
  if (G->sc == SC_SONG && sc != SC_SONG) song_leave();
  G->sc = sc;
  G->scene_at = G->frame;
  /* SC_COUNT means that no fade is pending, so a direct switch also cancels one that was under
     way. */
  G->fade_to = SC_COUNT;
  scene_chain(sc);
  u32 n = VERD[V_SCENE_COUNT];
  /* The list keeps the first V_SCENE_MAX scenes, while the count goes on past that and can exceed
     the entries. */
  if (n < V_SCENE_MAX) {
    VERD[V_SCENES + n] = kSceneIds[sc];
    VERD[V_SCENE_FRAMES + n] = G->frame;
  }
  VERD[V_SCENE_COUNT] = n + 1;
  /* 2 is the song's tune and 1 the menu's. The range test relies on the order of the SC_ values
     from title to map. */
  MB->music = sc == SC_SONG ? 2 : (sc >= SC_TITLE && sc <= SC_MAP) ? 1 : 0;
  if (sc == SC_SONG) song_enter();
  if (sc == SC_RESULTS) results_enter();
  draw_scene(sc);
}

/* Schedules the switch; main carries it out FADE frames later and ignores input until then. */
static void fade(u32 sc) {
  G->fade_to = sc;
  G->fade_at = G->frame + FADE;
}

/* ---- charts ---- */

static u32 chart16(u32 off) { return R8(HEAP_CHART + off) | R8(HEAP_CHART + off + 1) << 8; }
static u32 chart32(u32 off) { return chart16(off) | chart16(off + 2) << 16; }

/* The difficulty's part of a chart's file name, unlike kDifficultyNames, which are the texts
   shown. */
static const char *const kWords[4] = {"easy", "normal", "hard", "expert"};
const char *const kStages[STAGE_COUNT] = {STAGE_NAMES};
const char *const kTitles[STAGE_COUNT] = {STAGE_TITLES};
const char *const kDifficultyNames[4] = {DIFFICULTY_NAME_LIST};

/* reads and checks the chart of stage and difficulty into the note
   objects; 0 or the error */
static u32 chart_load(u32 stage, u32 difficulty) {
  /* Works in two passes: the first checks the whole chart, the second fills the note objects. An
     error therefore returns before any note or song value has been changed. */
  if (stage >= STAGE_COUNT) return ERR_STAGE;
  char path[48];
  const char *parts[4] = {"data/seq/", kStages[stage], "_", kWords[difficulty & 3]};
  u32 n = 0;
  for (u32 k = 0; k < 4; ++k)
    for (const char *c = parts[k]; *c; ++c) path[n++] = *c;
  for (const char *c = ".seq_"; *c; ++c) path[n++] = *c;
  path[n] = 0;
  i32 found = file_read(path, HEAP_CHART, HEAP_CHART_SIZE);
  if (found < 0) return ERR_NO_FILE;
  u32 size = (u32)found;
  /* The size is the file's, not the amount read, so a chart that was cut to fit the buffer is
     refused here. */
  if (size < 16 || size > HEAP_CHART_SIZE) return ERR_SIZE;
  if (chart32(0) != 0x31435153) return ERR_MAGIC; /* "SQC1" */
  u32 count = chart16(4), approach = chart16(6), radius = chart16(8);
  u32 end_frame = chart16(10);
  /* A 16-byte header is followed by 16 bytes per note; ten notes need at least 176 bytes. */
  if (!count || count > MAX_NOTES || 16 + 16 * count > size) return ERR_COUNT;
  if (!approach || approach > 600 || !radius || radius > 128) return ERR_COUNT;
  u32 prev = 0, points = 0, combo = 0, group = 0;
  for (u32 i = 0; i < count; ++i) {
    u32 rec = 16 + 16 * i;
    u32 kind = R8(HEAP_CHART + rec);
    u32 hit = chart16(rec + 2), x = chart16(rec + 4), y = chart16(rec + 6);
    u32 length = chart16(rec + 8), extra = chart16(rec + 10), off = chart32(rec + 12);
    if (kind > 2) return ERR_KIND;
    if (x > 255 || y > 191) return ERR_PLACE;
    /* A spinner's hit frame is its end, so it begins length frames earlier. The subtraction can
       wrap, but the next check refuses such a note before begin is used. */
    u32 begin = kind == 2 ? hit - length : hit;
    if (kind == 2 && (!length || length >= hit || !extra || extra > 100)) return ERR_SPINNER;
    /* A note needs room for its full approach, or its appearance frame would fall below 0. Notes
       must also begin in order, since the song's loops stop at the first one that has not
       appeared. */
    if (begin < approach || begin < prev) return ERR_ORDER;
    prev = begin;
    u32 last = hit;
    if (kind == 1) {
      /* Compared against what is left of the point pool, so a huge length can't overflow a sum. */
      if (!length || length > MAX_POINTS - points || !extra || extra > 16) return ERR_PATH;
      /* Each path point takes four bytes. The offset must be even and lie past the records, and it
         is checked against size before the subtraction that depends on it. */
      if ((off & 1) || off < 16 + 16 * count || off > size || 4 * length > size - off) return ERR_PATH;
      /* A slider lasts length frames per pass: hit 600 with 40 points and 3 passes ends at 720. */
      last = hit + length * extra;
    }
    /* The song must outlast its last note, and the 60000 limit keeps the frame numbers within the
       notes' 16-bit fields. */
    if (last >= end_frame || end_frame > 60000) return ERR_END;
    points += kind == 1 ? length : 0;
  }
  /* the notes */
  points = 0;
  for (u32 i = 0; i < count; ++i) {
    u32 rec = 16 + 16 * i;
    u32 note = HEAP_NOTES + i * NOTE_STRIDE;
    fill32(note, 0, NOTE_STRIDE);
    u32 kind = R8(HEAP_CHART + rec), flags = R8(HEAP_CHART + rec + 1);
    u32 hit = chart16(rec + 2), length = chart16(rec + 8), extra = chart16(rec + 10);
    u32 begin = kind == 2 ? hit - length : hit;
    /* The first note opens a group even without the flag, so group is at least 1 when the colour
       is taken from it. */
    if ((flags & 1) || i == 0) {
      combo = 0;
      ++group;
    }
    ++combo;
    F32(note, N_TAG) = kind == 0 ? CHART_TAG0 : kind == 1 ? CHART_TAG1 : CHART_TAG2;
    F8(note, N_KIND) = kind;
    F8(note, N_STATE) = ST_WAITING;
    F8(note, N_GRADE) = 0xFF;
    F8(note, N_COMBO) = combo;
    /* Four colours in turn: the fifth group has the first group's colour again. */
    F8(note, N_FLAGS) = (group - 1) & 3; /* the colour of its group */
    F16(note, N_INDEX) = i;
    F16(note, N_TIMES) = begin - approach;
    F16(note, N_TIMES + 2) = hit;
    F32(note, N_X) = chart16(rec + 4);
    F32(note, N_Y) = chart16(rec + 6);
    if (kind == 1) {
      u32 path = HEAP_PATHS + 4 * points, off = chart32(rec + 12);
      /* The points are copied out of the chart buffer, so the note's path stays valid when another
         file is read into that buffer. */
      copy8(path, HEAP_CHART + off, 4 * length);
      points += length;
      F32(note, N_PATH) = path;
      F32(note, N_POINTS) = length;
      F32(note, N_PASSES) = extra;
      /* Tick 1 falls at the end of the first pass; the hit itself is judged separately. */
      F16(note, N_NEXT_TICK) = 1;
    } else if (kind == 2) {
      F32(note, N_LENGTH) = length;
      F16(note, N_TURNS) = extra;
    }
    R32(HEAP_NOTE_PTRS + 4 * i) = note;
  }
  G->nnotes = count;
  G->approach = approach;
  G->radius = radius;
  G->end_frame = end_frame;
  G->beat = chart16(12) ? chart16(12) : 15;
  G->melody = chart16(14);
  return ERR_NONE;
}

/* Loads the chart of the chosen stage and difficulty before the intro, so a bad chart leads to the
   error scene and no song starts. */
static void go(void) {
  u32 difficulty = F32(PS, 0) & 3, stage = F8(PS, STAGE_OFFSET);
  G->stage = stage;
  G->difficulty = difficulty;
  VERD[V_STAGE] = stage;
  VERD[V_DIFFICULTY] = difficulty;
  if (STAGE_VALUES) VERD[V_STAGE_VALUE] = F32(PS, STAGE_VALUE_OFFSET);
  u32 e = chart_load(stage, difficulty);
  G->error = e;
  if (e) {
    VERD[V_CHART_ERRORS] += 1;
    VERD[V_ERROR_CODE] = e;
    fade(SC_ERROR);
    return;
  }
  fade(SC_INTRO);
}

/* ---- the song ---- */

static void song_enter(void) {
  G->songs += 1;
  /* Songs alternate between two objects, so the song object's address changes from one song to the
     next; the first uses HEAP_SONG_A. */
  u32 obj = (G->songs & 1) ? HEAP_SONG_A : HEAP_SONG_B;
  fill32(obj, 0, 0x100);
  F32(obj, NOTES_OFFSET) = HEAP_NOTE_PTRS;
  F32(obj, NOTES_OFFSET + 8) = G->nnotes;
  /* The tag goes in after the note list, so an object that carries it already has its list. */
  F32(obj, 0) = SONG_TAG;
  G->song_obj = obj;
  G->cur = 0;
  G->first_live = 0;
  G->clock = 0;
  R32(SONG_CLOCK) = 0;
  /* Approach and radius are put in the game's variables; song_frame reads them back each frame and
     follows changes made there. */
  R32(APPROACH_VAR) = G->approach;
  R32(RADIUS_VAR) = G->radius;
  F32(PS, SCORE_OFFSET) = 0;
  F16(PS, COMBO_OFFSET) = 0;
  F32(PS, PS_MAX_COMBO) = 0;
  F32(PS, PS_COUNT0) = F32(PS, PS_COUNT1) = F32(PS, PS_COUNT2) = F32(PS, PS_COUNT3) = 0;
  F32(PS, PS_LIFE) = LIFE_START;
  F32(PS, PS_MIN_LIFE) = LIFE_START;
  F32(PS, PS_PAUSED) = 0;
  F32(PS, PS_JUDGED) = 0;
  /* An offset of 0 means the game has no replay block. Otherwise the four words are the buffer,
     its capacity, the events recorded and the playback position. */
  if (REPLAY_BUFFER_OFFSET) {
    F32(PS, REPLAY_BUFFER_OFFSET) = HEAP_REPLAY;
    F32(PS, REPLAY_BUFFER_OFFSET + 4) = REPLAY_CAPACITY;
    F32(PS, REPLAY_BUFFER_OFFSET + 8) = 0;
    F32(PS, REPLAY_BUFFER_OFFSET + 12) = 0;
  }
  G->pb_pen = 0;
  for (u32 i = 0; i < MAX_NOTES; ++i) {
    /* Four words per note. The first holds the grade, all ones until judged; the third holds the
       hit frame with the kind above it, so a slider at frame 600 gives 0x10258. Entries past the
       last note are zero. */
    NOTE_TAB[4 * i] = i < G->nnotes ? 0xFFFFFFFF : 0;
    NOTE_TAB[4 * i + 1] = 0;
    NOTE_TAB[4 * i + 2] = i < G->nnotes ? hit_of(note_ptr(i)) | F8(note_ptr(i), N_KIND) << 16 : 0;
    NOTE_TAB[4 * i + 3] = 0;
  }
  VERD[V_NOTES] = G->nnotes;
  VERD[V_SONGS_STARTED] += 1;
  VERD[V_SCORE] = 0;
  VERD[V_MAX_COMBO] = 0;
  VERD[V_MIN_LIFE] = LIFE_START;
  MB->beat = G->beat;
  MB->melody = G->melody;
  MB->clock = 0;
}

static void song_leave(void) {
  /* Clearing the tag keeps the old object from passing for a running song. */
  F32(G->song_obj, 0) = 0; /* the song object is gone */
  G->song_obj = 0;
}

/* Grades 0 to 2 extend the combo and 3 breaks it. Slider ticks come through here too, as grade 0
   when followed and 3 when not. */
static void add_combo(u32 g) {
  u32 combo = F16(PS, COMBO_OFFSET);
  combo = g < 3 ? combo + 1 : 0;
  F16(PS, COMBO_OFFSET) = combo;
  if (combo > F32(PS, PS_MAX_COMBO)) F32(PS, PS_MAX_COMBO) = combo;
  VERD[V_MAX_COMBO] = F32(PS, PS_MAX_COMBO);
}

static const u32 kValues[4] = {GRADE_VALUES_0, GRADE_VALUES_1, GRADE_VALUES_2, GRADE_VALUES_3};
static const u32 kGain[4] = {LIFE_GAIN_0, LIFE_GAIN_1, LIFE_GAIN_2, LIFE_GAIN_3};

/* LIFE_START is the upper limit as well as the starting value. The parameter is signed so that a
   loss larger than the life left is seen as negative and becomes 0. */
static void set_life(i32 life) {
  if (life > LIFE_START) life = LIFE_START;
  if (life < 0) life = 0;
  F32(PS, PS_LIFE) = life;
  if ((u32)life < F32(PS, PS_MIN_LIFE)) F32(PS, PS_MIN_LIFE) = life;
  VERD[V_MIN_LIFE] = F32(PS, PS_MIN_LIFE);
}

/* a judged note: grade g from the judge routine */
static void graded(u32 n, u32 g) {
  /* Records the grade, then updates combo, score, life and state in turn. g must be 0 to 3, as it
     indexes the tables and counters; call_judge holds back larger values. */
  u32 i = F16(n, N_INDEX);
  F8(n, N_GRADE) = g;
  NOTE_TAB[4 * i] = g;
  F32(PS, PS_COUNT0 + 4 * g) += 1;
  F32(PS, PS_JUDGED) += 1;
  VERD[V_GRADE0 + g] += 1;
  /* Has to come before the score: the note counts in its own multiplier, so the fifth hit in a row
     earns five times its value, and a miss earns nothing because the combo is already 0. */
  add_combo(g);
  F32(PS, SCORE_OFFSET) += kValues[g] * F16(PS, COMBO_OFFSET);
  VERD[V_SCORE] = F32(PS, SCORE_OFFSET);
  i32 life = (i32)F32(PS, PS_LIFE);
  if (g == 3) {
    /* A miss costs life just while this variable is 1; with another value the life stays as it is. */
    if (R32(LIFE_DRAIN_VAR) == 1) life -= LIFE_MISS;
  } else {
    life += kGain[g];
    G->hits += 1;
    /* The ARM7 plays a hit sound when it sees this count change. */
    MB->hits = G->hits;
  }
  set_life(life);
  /* A slider that was hit goes on to its ticks; a missed one is finished at once. */
  F8(n, N_STATE) = (F8(n, N_KIND) == 1 && g < 3) ? ST_SLIDING : ST_DONE;
  draw_mark(n, g);
  /* Moving on to the next note here is what lets song_frame's loop over the current note make
     progress. */
  if (i == G->cur) ++G->cur;
}

/* A result above 3 means the note was not judged: it stays current, and callers that loop must
   stop. */
static u32 call_judge(u32 n, u32 frame) {
  VERD[V_JUDGE_CALLS] += 1;
  u32 g = judge(n, frame);
  if (g > 3) {
    VERD[V_GRADE4] += 1;
    return 4;
  }
  graded(n, g);
  return g;
}

/* the ball of a slider at song frame f: screen place of its path point */
void ball(u32 n, u32 f, i32 *x, i32 *y) {
  /* Follows the path back and forth, one point per frame. With 40 points, 2 passes and hit 600,
     frame 650 is step 50: pass 1, step 10, running backwards, so point 29. Frames before the hit
     give the first point and frames past the end the last step. */
  u32 len = F32(n, N_POINTS), passes = F32(n, N_PASSES), hit = hit_of(n);
  u32 s = f > hit ? f - hit : 0;
  if (s >= len * passes) s = len * passes - 1;
  u32 pass = s / len, i = s - pass * len;
  u32 idx = (pass & 1) ? len - 1 - i : i;
  /* A point is two signed 16-bit values on a scale where 4096 spans the screen either way: 4096 /
     16 is 256 and 4096 * 3 / 64 is 192. */
  u32 p = F32(n, N_PATH) + 4 * idx;
  *x = S16(p, 0) / 16;
  *y = S16(p, 2) * 3 / 64;
}

/* Numbers the quarters clockwise as seen on screen, where y grows downwards: upper right 0, lower
   right 1, lower left 2, upper left 3. Neighbours thus differ by 1 modulo 4. */
static i32 quadrant(i32 dx, i32 dy) {
  if (dx >= 0 && dy < 0) return 0;
  if (dx >= 0) return 1;
  if (dy >= 0) return 2;
  return 3;
}

static void song_pen(void) {
  /* the stylus of this frame: the replay's when one plays, else the real
     one, which is recorded */
  u32 block = PS + REPLAY_BUFFER_OFFSET;
  u32 playing = REPLAY_FLAG_OFFSET && F32(PS, REPLAY_FLAG_OFFSET);
  u32 pen = G->real_pen, x = G->real_x, y = G->real_y;
  if (playing) {
    u32 buf = F32(block, 0), count = F32(block, 8), pos = F32(block, 12);
    /* Capped so that a count changed from outside can't lead the reads past the buffer. */
    if (count > REPLAY_CAPACITY) count = REPLAY_CAPACITY;
    /* Applies each event due by now, so after the clock jumps over the lead-in the stylus catches
       up within one frame. Types 1 and 2 put the pen down at a place and 3 lifts it. */
    while (pos < count && F16(buf + 8 * pos, 0) <= G->clock) {
      u32 e = buf + 8 * pos, type = F8(e, 2);
      if (type == 1 || type == 2) {
        G->pb_pen = 1;
        G->pb_x = S16(e, 4);
        G->pb_y = S16(e, 6);
      } else if (type == 3) {
        G->pb_pen = 0;
      }
      ++pos;
      VERD[V_REPLAY_PLAYED] += 1;
    }
    F32(block, 12) = pos;
    pen = G->pb_pen;
    x = G->pb_x;
    y = G->pb_y;
  }
  /* The edges compare with the pen state of the frame before, whichever source it came from, so
     judging does not need to know whether a replay is playing. */
  u32 was = G->pen;
  G->pen_new = pen && !was;
  G->pen_up = !pen && was;
  G->pen_moved = pen && was && ((i32)x != G->pen_x || (i32)y != G->pen_y);
  G->pen = pen;
  /* The last place is kept when the stylus lifts, so a recorded lift carries the place where it
     happened. */
  if (pen) {
    G->pen_x = x;
    G->pen_y = y;
  }
  if (REPLAY_BUFFER_OFFSET && !playing && G->clock >= 1) {
    u32 type = G->pen_new ? 1 : G->pen_moved ? 2 : G->pen_up ? 3 : 0;
    u32 count = F32(block, 8);
    /* Recording stops when the block is full, and is skipped if the block no longer points at this
       buffer. */
    if (type && count < F32(block, 4) && F32(block, 0) == HEAP_REPLAY) {
      u32 e = HEAP_REPLAY + 8 * count;
      F16(e, 0) = G->clock;
      F8(e, 2) = type;
      F8(e, 3) = 0;
      F16(e, 4) = G->pen_x;
      F16(e, 6) = G->pen_y;
      F32(block, 8) = count + 1;
      VERD[V_REPLAY_RECORDED] += 1;
    }
  }
}

/* One frame of the song: clock, changed variables, stylus, notes that appear, judging, spinner,
   taps, slider ticks, then the check for the end. The order matters, as each step uses what the
   ones before it set. */
static void song_frame(void) {
  /* START toggles the pause. While paused, the clock, the stylus and the notes all stand still. */
  if (G->keys_new & KEY_START) F32(PS, PS_PAUSED) ^= 1;
  if (F32(PS, PS_PAUSED)) return;
  u32 c = ++G->clock;
  R32(SONG_CLOCK) = c;
  MB->clock = c;
  /* the game's variables, as the product may have changed them */
  u32 approach = R32(APPROACH_VAR), radius = R32(RADIUS_VAR);
  /* An approach out of range is ignored and the one in use stays. */
  if (approach == 0 || approach > 2000) approach = G->approach;
  if (approach != G->approach) {
    G->approach = approach;
    for (u32 i = 0; i < G->nnotes; ++i) {
      u32 n = note_ptr(i), begin = hit_of(n) - (F8(n, N_KIND) == 2 ? F32(n, N_LENGTH) : 0);
      /* A changed approach moves each note's appearance frame; one that would fall before the
         start becomes 0, as with begin 100 and approach 120. */
      F16(n, N_TIMES) = begin > approach ? begin - approach : 0;
    }
  }
  VERD[V_APPROACH_SEEN] = approach;
  VERD[V_RADIUS_SEEN] = radius;
  VERD[V_LIFE_DRAIN_SEEN] = R32(LIFE_DRAIN_VAR);
  u32 autoplay = F32(PS, AUTOPLAY_OFFSET);
  /* Keeps the highest value seen, so a short use of autoplay still shows in the verdict. */
  if (autoplay > VERD[V_AUTOPLAY_SEEN]) VERD[V_AUTOPLAY_SEEN] = autoplay;
  song_pen();
  u32 first = note_ptr(0);
  /* a tap on the skip button during the lead-in */
  if (BUTTONS_NEED_NOTE && F8(first, N_STATE) == ST_WAITING && tapped_at(SKIP_X, SKIP_Y)) {
    u32 a = appear_of(first);
    /* Jumps forward only. The first test keeps the subtraction from wrapping when the first note
       appears very early. */
    if (a > LEAD_IN_SKIP && c < a - LEAD_IN_SKIP) {
      c = G->clock = a - LEAD_IN_SKIP;
      R32(SONG_CLOCK) = c;
      MB->clock = c;
      VERD[V_LEAD_IN_SKIPS] += 1;
    }
    /* The touch is used up by the button, so it can't also hit a note further down. */
    G->pen_new = 0;
  }
  /* notes that appear */
  for (u32 i = G->first_live; i < G->nnotes; ++i) {
    u32 n = note_ptr(i);
    /* Later notes begin no earlier, so the first one not yet due ends the search. */
    if (appear_of(n) > c) break;
    if (F8(n, N_STATE) == ST_WAITING) F8(n, N_STATE) = ST_SHOWN;
  }
  /* the current note: misses and ended spinners first */
  while (G->cur < G->nnotes) {
    u32 n = note_ptr(G->cur), kind = F8(n, N_KIND), hit = hit_of(n);
    if (F8(n, N_STATE) == ST_WAITING) break;
    /* Just the note at G->cur gets this state, and touches are judged against it alone, so a later
       note can't be hit before its turn. */
    F8(n, N_STATE) = ST_CURRENT;
    if (kind == 2) {
      /* A spinner is judged at its end, which is its hit frame; until then it stays current. */
      if (c < hit) break;
      /* Autoplay grants the needed turns in full before the judge looks at them. */
      if (autoplay) F16(n, N_TURNS_DONE) = F16(n, N_TURNS);
    } else {
      if (autoplay && c >= hit) {
        if (call_judge(n, c) > 3) break;
        continue;
      }
      /* An untouched note stays current until MISS_AFTER frames past its hit, then goes to the
         judge without a touch. */
      if (c < hit + MISS_AFTER) break;
    }
    /* Without this exit an unjudged note would stay current and the loop would not end. */
    if (call_judge(n, c) > 3) break;
  }
  /* spinning */
  if (G->cur < G->nnotes) {
    u32 n = note_ptr(G->cur);
    if (F8(n, N_KIND) == 2 && F8(n, N_STATE) == ST_CURRENT && c >= hit_of(n) - F32(n, N_LENGTH)) {
      if (G->pen) {
        i32 q = quadrant(G->pen_x - (i32)F32(n, N_X), G->pen_y - (i32)F32(n, N_Y));
        /* The field holds the quarter plus one, so 0 can mean that the stylus was up. */
        i32 last = (i32)F16(n, N_QUARTER) - 1;
        /* Counts a step into a neighbouring quarter in either direction; a jump to the opposite
           quarter adds nothing. */
        if (last >= 0 && (q == ((last + 1) & 3) || q == ((last + 3) & 3))) {
          u32 quarters = F16(n, N_FOLLOWED) + 1;
          F16(n, N_FOLLOWED) = quarters;
          /* Four quarters make a turn, so 9 quarters count as 2 turns. */
          F16(n, N_TURNS_DONE) = quarters / 4;
        }
        F16(n, N_QUARTER) = q + 1;
      } else {
        /* Lifting forgets the last quarter but keeps the quarters counted, so spinning can resume
           where it stopped. */
        F16(n, N_QUARTER) = 0;
      }
    }
  }
  /* a new touch on the current note */
  if (G->pen_new && G->cur < G->nnotes) {
    u32 n = note_ptr(G->cur);
    if (F8(n, N_KIND) != 2 && F8(n, N_STATE) == ST_CURRENT) {
      i32 dx = G->pen_x - (i32)F32(n, N_X), dy = G->pen_y - (i32)F32(n, N_Y);
      /* Compares squares, which avoids a square root; a touch exactly on the edge counts. */
      if ((u32)(dx * dx + dy * dy) <= radius * radius) {
        VERD[V_TAPS] += 1;
        call_judge(n, c);
      }
    }
  }
  /* sliders being followed: a tick at the end of every pass */
  for (u32 i = G->first_live; i < G->cur; ++i) {
    u32 n = note_ptr(i);
    if (F8(n, N_STATE) != ST_SLIDING) continue;
    u32 k = F16(n, N_NEXT_TICK), len = F32(n, N_POINTS);
    /* Tick k is due k passes after the hit: with hit 600 and 40 points, at frames 640, 680 and so
       on. */
    if (c < hit_of(n) + k * len) continue;
    i32 bx, by;
    ball(n, c, &bx, &by);
    i32 dx = G->pen_x - bx, dy = G->pen_y - by;
    /* Following is looser than hitting: the stylus may be up to twice the radius from the ball,
       hence the factor 4 on the squares. */
    u32 followed = autoplay || (G->pen && (u32)(dx * dx + dy * dy) <= 4 * radius * radius);
    if (followed) {
      add_combo(0);
      F32(PS, SCORE_OFFSET) += TICK_SCORE;
      VERD[V_SCORE] = F32(PS, SCORE_OFFSET);
      VERD[V_TICKS] += 1;
    } else {
      /* A lost tick breaks the combo but costs no life. */
      add_combo(3);
    }
    F16(n, N_NEXT_TICK) = k + 1;
    if (k >= F32(n, N_PASSES)) F8(n, N_STATE) = ST_DONE;
  }
  while (G->first_live < G->nnotes && F8(note_ptr(G->first_live), N_STATE) == ST_DONE) ++G->first_live;
  /* Checked before the clear, so running out of life on the last note is a failure. The return
     matters because set_scene has already closed the song. */
  if (F32(PS, PS_LIFE) == 0) {
    VERD[V_SONGS_FAILED] += 1;
    G->cleared = 0;
    set_scene(SC_FAILED);
    return;
  }
  /* Needs both the end frame and every note finished. */
  if (c >= G->end_frame && G->first_live >= G->nnotes) {
    VERD[V_SONGS_CLEARED] += 1;
    G->cleared = 1;
    set_scene(SC_CLEARED);
  }
}

static void results_enter(void) {
  /* A failed song leaves the records alone, but the save is written either way. */
  if (G->cleared) save_result();
  save_store();
}

/* ---- the frame ---- */

static void read_input(void) {
  /* Key bits read 0 while pressed, so they are inverted. X and Y come through the mailbox because
     the ARM7 reads them. */
  u32 keys = ~R16(REG_KEYINPUT) & 0x3FF;
  u32 ext = MB->ext;
  if (!(ext & 1)) keys |= KEY_X;
  if (!(ext & 2)) keys |= KEY_Y;
  G->keys_new = keys & ~G->keys;
  G->keys = keys;
  G->real_pen = MB->pen;
  G->real_x = MB->x;
  G->real_y = MB->y;
}

/* Outside songs the stylus comes straight from the mailbox; in a song, song_pen does this work so
   that a replay can take its place. */
static void menu_pen(void) {
  u32 pen = G->real_pen;
  G->pen_new = pen && !G->pen;
  G->pen_up = !pen && G->pen;
  G->pen = pen;
  if (pen) {
    G->pen_x = G->real_x;
    G->pen_y = G->real_y;
  }
}

/* the test knobs of the cartridge's header */
static u32 knob(u32 bit) { return R8(HEADER + KNOBS_AT) & bit; }

/* Runs one frame of the current scene. Most taps start a fade, while timeouts switch at once. */
static void scene_frame(void) {
  u32 since = G->frame - G->scene_at;
  switch (G->sc) {
    case SC_POWER_ON:
      if (G->frame >= TITLE_AT + (knob(KNOB_LATE) ? KNOB_LATE_FRAMES : 0)) set_scene(SC_TITLE);
      break;
    case SC_TITLE:
      if (G->pen_new && G->pen_x >= TITLE_RECT_0 && G->pen_x <= TITLE_RECT_2 && G->pen_y >= TITLE_RECT_1 &&
          G->pen_y <= TITLE_RECT_3)
        fade(G->fresh ? SC_TUTORIAL : SC_MAIN_MENU);
      break;
    case SC_TUTORIAL:
      if (tapped_at(REPEAT_X, REPEAT_Y)) {
        G->tutorial_taps += 1;
        draw_scene(SC_TUTORIAL);
        /* The first save is made here, after enough taps; the KNOB_NO_MENU knob keeps the game in
           the tutorial instead. */
        if (G->tutorial_taps >= TUTORIAL_TAPS && !knob(KNOB_NO_MENU)) {
          save_fresh_records();
          save_store();
          G->fresh = 0;
          fade(SC_MAIN_MENU);
        }
      }
      break;
    case SC_MAIN_MENU:
      if (tapped_at(MENU_X, MENU_Y)) fade(knob(KNOB_WRONG) ? SC_ERROR : SC_DIFFICULTY);
      break;
    case SC_DIFFICULTY:
      if (CARD_Y0) {
        static const u32 kCards[4] = {CARD_Y0, CARD_Y1, CARD_Y2, CARD_Y3};
        for (u32 k = 0; k < 4; ++k)
          if (G->pen_new && G->pen_x >= CARD_X_0 && G->pen_x <= CARD_X_1 &&
              inside(0, G->pen_y, 0, kCards[k], 0, CARD_DY)) {
            F32(PS, 0) = k;
            draw_scene(SC_DIFFICULTY);
          }
      } else if (G->keys_new & (KEY_LEFT | KEY_RIGHT)) {
        /* Adding 3 modulo 4 steps back by one, so LEFT from 0 gives 3 without going negative. */
        F32(PS, 0) = (F32(PS, 0) + ((G->keys_new & KEY_LEFT) ? 3 : 1)) & 3;
        draw_scene(SC_DIFFICULTY);
      }
      if (tapped_at(DIFF_OK_X, DIFF_OK_Y)) fade(SC_MAP);
      break;
    case SC_MAP: {
      if (G->keys_new & (KEY_LEFT | KEY_RIGHT)) {
        G->cursor = (G->cursor + ((G->keys_new & KEY_LEFT) ? STAGE_COUNT - 1 : 1)) % STAGE_COUNT;
        draw_scene(SC_MAP);
      }
      u32 select;
      if (STAGE_VALUES)
        select = G->pen_new && G->pen_x >= KM2_MAP_RECT_0 && G->pen_x <= KM2_MAP_RECT_2 &&
                 G->pen_y >= KM2_MAP_RECT_1 && G->pen_y <= KM2_MAP_RECT_3;
      else
        select = tapped_at(MAP_TAP_X, MAP_TAP_Y);
      if (select) {
        /* Browsing moves just the cursor; this tap makes the stage the chosen one, and GO starts
           the chosen stage. */
        F32(PS, STAGE_OFFSET) = G->cursor;
        if (STAGE_VALUES) F32(PS, STAGE_VALUE_OFFSET) = R32(STAGE_VALUES + 4 * G->cursor);
        draw_scene(SC_MAP);
      }
      if (tapped_at(GO_X, GO_Y)) go();
      break;
    }
    case SC_INTRO:
      if (tapped_at(SKIP_X, SKIP_Y))
        fade(SC_SONG);
      else if (since >= INTRO_FRAMES)
        set_scene(SC_SONG);
      break;
    case SC_SONG:
      song_frame();
      break;
    case SC_CLEARED:
      if (tapped_at(SKIP_X, SKIP_Y))
        fade(SC_RESULTS);
      else if (since >= CLEARED_FRAMES)
        set_scene(SC_RESULTS);
      break;
    case SC_FAILED:
      if (since >= FAILED_FRAMES) set_scene(SC_RESULTS);
      break;
    case SC_RESULTS:
      if (tapped_at(RESULTS_TAP_0, RESULTS_TAP_1) || (G->keys_new & KEY_A))
        fade(knob(KNOB_AFTER_RESULTS) ? SC_ERROR : SC_MAP);
      break;
    case SC_ERROR:
      if (G->pen_new || (G->keys_new & KEY_A)) fade(SC_MAP);
      break;
  }
}

static void boot(void) {
  /* Clears the heap, the verdict and the note table first, since the later steps write into them. */
  fill32(HEAP_DECOY, 0, HEAP_END - HEAP_DECOY);
  fill32(VERDICT, 0, 0x200 + 4 * V_SCENE_MAX);
  fill32(NOTE_TABLE, 0, 4 * 4 * MAX_NOTES);
  VERD[V_MAGIC] = 0x31445653; /* "SVD1" */
  VERD[V_CODE] = GAME_IDENT;
  /* the fixed words */
  R32(SONG_CLOCK) = 0;
  R32(APPROACH_VAR) = DEFAULT_APPROACH;
  R32(RADIUS_VAR) = DEFAULT_RADIUS;
  R32(LIFE_DRAIN_VAR) = 1;
  R32(PLAY_STATE) = PS;
  R32(SAVE_PTR) = 0;
  if (STAGE_VALUES)
    for (u32 k = 0; k < STAGE_COUNT; ++k) R32(STAGE_VALUES + 4 * k) = STAGE_VALUE_BASE + k;
  /* a stale song object that fails the check: its note list is missing */
  F32(HEAP_DECOY, 0) = SONG_TAG;
  F32(HEAP_DECOY, NOTES_OFFSET) = 0;
  F32(HEAP_DECOY, NOTES_OFFSET + 8) = 0;
  for (u32 k = 0; k < SC_COUNT; ++k) R32(HEAP_SCENES + 16 * k) = kSceneIds[k];
  F32(PS, 0) = DEFAULT_DIFFICULTY;
  G->fade_to = SC_COUNT;
  /* Has to come before fs_load and save_load, which both use the cartridge bus. */
  R16(0x04000204) &= ~0x0800; /* the ARM9 owns the cartridge */
  fs_load();
  save_load();
  /* After fs_load, because it reads the textures through the file tables. */
  draw_init();
  /* No scene is current yet, so the first set_scene has no song to close. */
  G->sc = SC_COUNT;
  set_scene(SC_POWER_ON);
}

int main(void) {
  boot();
  start_irqs();
  for (;;) {
    intr_wait(0, IRQ_IPCSYNC);
    u32 seq = MB->seq;
    /* The interrupt can arrive without a new reading; the sequence number makes sure each reading
       is handled once. */
    if (seq == G->last_seq) continue;
    G->last_seq = seq;
    /* Time follows the ARM7's count, so if a frame takes too long the timers still keep up with
       the screen. */
    G->frame = seq;
    read_input();
    /* Runs even during a fade, so a stylus held through it is not taken for a new touch
       afterwards. */
    if (G->sc != SC_SONG) menu_pen();
    if (G->fade_to != SC_COUNT && G->frame >= G->fade_at) set_scene(G->fade_to);
    if (G->fade_to != SC_COUNT) {
      /* fading out: input is not taken */
      G->pen_new = 0;
      G->keys_new = 0;
    } else {
      if (G->sc == SC_MAP && G->frame == G->scene_at) G->cursor = F8(PS, STAGE_OFFSET) % STAGE_COUNT;
      /* a song's first frame is its clock 0, without input */
      if (G->sc != SC_SONG || G->frame != G->scene_at) scene_frame();
    }
    VERD[V_FRAME] = G->frame;
    draw_frame();
  }
}
