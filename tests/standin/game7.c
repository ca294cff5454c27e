/* The ARM7 program of a stand-in: after every VBlank it reads the stylus
   and the X/Y keys into the mailbox and tells the ARM9 (IPC sync), then
   plays what the ARM9 asks for: the menu tune or the song's tune, which
   follows the song clock, on channels 6 and 7, and hit sounds on 0. */
#include "standin.h"

void vblank_wait(void);
void irqs_on(void);

#define SOUND(n, off) (0x04000400 + 16 * (n) + (off))
#define STATE ((struct state7 *)(MAILBOX + 0x100))
#define WAVES (MAILBOX + 0x400)

struct state7 {
  u32 frames;
  u32 last_beat;
  u32 last_hits;
  u32 music;
  u32 timers[36];
};

enum { SQUARE = 0, TRIANGLE = 32, CLICK = 64, CLICK_LEN = 512 };

static u32 spi_byte(u32 b) {
  R16(0x040001C2) = b;
  while (R16(0x040001C0) & 0x80) {
  }
  return R16(0x040001C2) & 0xFF;
}

/* a 12-bit conversion of the touch-screen controller */
static u32 tsc(u32 control) {
  R16(0x040001C0) = 0x8A01;
  spi_byte(control);
  u32 hi = spi_byte(0);
  R16(0x040001C0) = 0x8201;
  u32 lo = spi_byte(0);
  return hi << 5 | lo >> 3;
}

static void waves(void) {
  for (u32 k = 0; k < 32; ++k) {
    R8(WAVES + SQUARE + k) = k < 16 ? 0x40 : 0xC0;
    i32 t = k < 16 ? -64 + 8 * (i32)k : 64 - 8 * (i32)(k - 16);
    R8(WAVES + TRIANGLE + k) = (u8)t;
  }
  u32 seed = 12345;
  for (u32 k = 0; k < CLICK_LEN; ++k) {
    seed = seed * 1103515245 + 12345;
    i32 amp = 120 - (i32)(k * 120 / CLICK_LEN);
    R8(WAVES + CLICK + k) = (u8)(((i32)((seed >> 16) & 0xFF) - 128) * amp / 128);
  }
  /* timers of three octaves of semitones from 220 Hz, 32 samples a period */
  static const u32 ratio[12] = {1000, 1059, 1122, 1189, 1260, 1335, 1414, 1498, 1587, 1682, 1782, 1888};
  for (u32 k = 0; k < 36; ++k) {
    u32 steps = 523656000u / (220u * ratio[k % 12]) >> (k / 12);
    STATE->timers[k] = 0x10000 - steps;
  }
}

static void play(u32 ch, u32 wave, u32 len, u32 timer, u32 volume, u32 loop) {
  R32(SOUND(ch, 0)) = 0;
  R32(SOUND(ch, 4)) = WAVES + wave;
  R16(SOUND(ch, 8)) = timer;
  R16(SOUND(ch, 10)) = 0;
  R32(SOUND(ch, 12)) = len / 4;
  R32(SOUND(ch, 0)) = 0x80000000u | (loop ? 1u : 2u) << 27 | 64u << 16 | volume;
}

static const u8 kScale[8] = {0, 2, 4, 7, 9, 12, 14, 16};

static void music(void) {
  u32 mode = MB->music;
  struct state7 *s = STATE;
  if (mode != s->music) {
    s->music = mode;
    s->last_beat = 0xFFFFFFFF;
    if (!mode) {
      R32(SOUND(6, 0)) = 0;
      R32(SOUND(7, 0)) = 0;
    }
  }
  if (mode) {
    u32 clock = mode == 2 ? MB->clock : s->frames;
    u32 beat_len = mode == 2 ? MB->beat : 20;
    u32 melody = mode == 2 ? MB->melody : 0;
    if (!beat_len) beat_len = 15;
    u32 beat = clock / beat_len;
    if (beat != s->last_beat) {
      s->last_beat = beat;
      u32 step = (beat * (melody + 3) + melody) % 8;
      play(6, SQUARE, 32, s->timers[12 + kScale[step]], 40, 1);
      if (!(beat & 1)) play(7, TRIANGLE, 32, s->timers[kScale[(beat >> 1) % 4]], 64, 1);
    }
  }
  if (MB->hits != s->last_hits) {
    s->last_hits = MB->hits;
    play(0, CLICK, CLICK_LEN, 0xFC00, 90, 0);
  }
}

int main7(void) {
  R16(0x04000304) = 1;      /* the sound amplifier */
  R16(0x04000500) = 0x807F; /* master on, volume 127 */
  waves();
  STATE->frames = 0;
  STATE->last_hits = 0;
  STATE->music = 0;
  R16(REG_DISPSTAT) |= 0x08;
  R32(REG_IE) = IRQ_VBLANK;
  R32(REG_IF) = 0xFFFFFFFF;
  R32(REG_IME) = 1;
  irqs_on();
  for (;;) {
    vblank_wait();
    struct state7 *s = STATE;
    s->frames += 1;
    u32 ext = R16(REG_EXTKEYIN);
    u32 pen = !(ext & 0x40);
    MB->ext = ext;
    if (pen) {
      u32 x = tsc(0xD0) >> 4, y = tsc(0x90) >> 4;
      MB->x = x > 255 ? 255 : x;
      MB->y = y > 191 ? 191 : y;
    }
    MB->pen = pen;
    MB->seq = s->frames;
    R16(REG_IPCSYNC) = 0x2000; /* the ARM9's IPC sync interrupt */
    music();
  }
}
