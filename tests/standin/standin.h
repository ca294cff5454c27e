/* What both programs of a stand-in share: sizes, registers and the
   mailbox in main RAM through which the ARM7 hands each VBlank's stylus and
   X/Y keys to the ARM9 and the ARM9 asks the ARM7 for its sounds. */
#pragma once

#include "facts.h"

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char i8;
typedef short i16;
typedef int i32;
typedef unsigned long long u64;

#define R32(a) (*(volatile u32 *)(a))
#define R16(a) (*(volatile u16 *)(a))
#define R8(a) (*(volatile u8 *)(a))

#define REG_DISPSTAT 0x04000004
#define REG_VCOUNT 0x04000006
#define REG_KEYINPUT 0x04000130
#define REG_EXTKEYIN 0x04000136
#define REG_IPCSYNC 0x04000180
#define REG_IME 0x04000208
#define REG_IE 0x04000210
#define REG_IF 0x04000214

#define IRQ_VBLANK (1u << 0)
#define IRQ_IPCSYNC (1u << 16)

/* DS keys as the ARM9 keeps them: KEYINPUT's ten, X and Y (1 = held). */
#define KEY_A (1u << 0)
#define KEY_B (1u << 1)
#define KEY_SELECT (1u << 2)
#define KEY_START (1u << 3)
#define KEY_RIGHT (1u << 4)
#define KEY_LEFT (1u << 5)
#define KEY_UP (1u << 6)
#define KEY_DOWN (1u << 7)
#define KEY_R (1u << 8)
#define KEY_L (1u << 9)
#define KEY_X (1u << 10)
#define KEY_Y (1u << 11)

/* The mailbox: the first part written by the ARM7 at each VBlank before it
   raises the IPC sync interrupt of the ARM9, the second by the ARM9. */
struct mailbox {
  u32 seq;  /* VBlanks counted by the ARM7 */
  u32 ext;  /* EXTKEYIN */
  u32 pen;  /* 1: the stylus is down */
  u32 x, y; /* its place, lower-screen pixels */
  u32 pad7[11];
  u32 music;  /* 0 silence, 1 the menu tune, 2 the song's tune */
  u32 clock;  /* the song clock */
  u32 beat;   /* frames a beat */
  u32 melody; /* the song's melody */
  u32 hits;   /* hit sounds asked for so far */
};

#define MB ((volatile struct mailbox *)MAILBOX)
