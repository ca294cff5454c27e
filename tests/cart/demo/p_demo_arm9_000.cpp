// Module DEMO_ARM9: the head, main and the interrupt handler of the demo
// cartridge's ARM9 program (demo/arm9.S), loaded at 02000000. The set-up
// routines have no entries: main reaches them through arm_call, and they
// run interpreted.
#include "common/guest.h"

namespace p_demo_arm9 {

void f_02000060(ArmContext& ctx);
void f_02000150(ArmContext& ctx);

#include "common/head9.inc"

// main: the set-up (interpreted), the verdict of no cases, the VBlank
// interrupt on; then for every VBlank the rainbow's colours move on by one
// and the counter's digits are written
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  // bl setup
  ctx.r[14] = 0x02000064;
  cart::tick(ctx);
  arm_call(ctx, 0x020002A4);
  if (ctx.next_pc != 0x02000064) arm_bad_return(ctx, 0x02000064);
  // bl check
  ctx.r[0] = 0x02300100;
  ctx.r[1] = 0x0200064C;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x02000078;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x02000078) arm_bad_return(ctx, 0x02000078);
  // the handler at DTCM + 0x3FFC
  ctx.r[0] = 0x03003FFC;
  ctx.r[1] = 0x02000150;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[12] = 0x04000000;
  ctx.r[1] = nds9::ldrh(ctx.r[12] + 4);
  ctx.r[1] |= 0x08;
  nds9::st16((ctx.r[12] + 4) & ~1u, ctx.r[1]);
  ctx.r[1] = 1;
  nds9::st32((ctx.r[12] + 0x210) & ~3u, ctx.r[1]);
  ctx.r[1] = 0xFFFFFFFF;
  nds9::st32((ctx.r[12] + 0x214) & ~3u, ctx.r[1]);
  ctx.r[1] = 1;
  nds9::st32((ctx.r[12] + 0x208) & ~3u, ctx.r[1]);
  // msr cpsr_c, #0x1F
  if (ctx.mode != 0x10) {
    ctx.i = 0;
    ctx.f = 0;
    arm_set_mode(ctx, 0x1F);
    if (ctx.irq_line && !ctx.i) ctx.budget = 0;
  }
  cart::tick(ctx);
l_020000B0:
  // swi 0x050000 (VBlankIntrWait)
  arm_swi(ctx, 0x05, 0x020000B4);
  // the phase: one more, modulo 224
  ctx.r[0] = 0x02280000;
  ctx.r[1] = nds9::ldr32(ctx.r[0]);
  ctx.r[1] = ctx.r[1] + 1;
  // cmp r1, #224 / movcs r1, #0
  cart::subs(ctx, ctx.r[1], 224);
  if (ctx.c) ctx.r[1] = 0;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[2] = 0x02000CE0;
  ctx.r[3] = 0x05000002;
  ctx.r[12] = 0;
l_020000D8:
  ctx.r[0] = ctx.r[1] + ctx.r[12];
  // cmp r0, #224 / subcs r0, r0, #224
  cart::subs(ctx, ctx.r[0], 224);
  if (ctx.c) ctx.r[0] = ctx.r[0] - 224;
  ctx.r[0] = ctx.r[0] << 1;
  ctx.r[0] = nds9::ldrh(ctx.r[2] + ctx.r[0]);
  nds9::st16(ctx.r[3] & ~1u, ctx.r[0]);
  ctx.r[3] += 2;
  ctx.r[12] = ctx.r[12] + 1;
  // cmp ip, #224 / bcc 020000D8
  cart::subs(ctx, ctx.r[12], 224);
  if (!ctx.c) {
    cart::tick(ctx);
    goto l_020000D8;
  }
  // the digits as map entries of palette 14
  ctx.r[0] = 0x02280008;
  ctx.r[3] = 0x062042DC;
  ctx.r[2] = 0;
l_02000108:
  ctx.r[1] = nds9::ld8(ctx.r[0] + ctx.r[2]);
  ctx.r[1] = ctx.r[1] + 16;
  ctx.r[1] |= 0xE000;
  ctx.r[12] = ctx.r[2] << 1;
  nds9::st16((ctx.r[3] + ctx.r[12]) & ~1u, ctx.r[1]);
  ctx.r[2] = ctx.r[2] + 1;
  // cmp r2, #5 / bcc 02000108
  cart::subs(ctx, ctx.r[2], 5);
  if (!ctx.c) {
    cart::tick(ctx);
    goto l_02000108;
  }
  // b loop
  cart::tick(ctx);
  goto l_020000B0;
}

// irq_handler: the interrupt handler (r0 = DTCM + 0x4000): acknowledges
// IE & IF in IF and in the BIOS check word at r0 - 8; at a VBlank moves the
// balls and the stars, scrolls the checkerboard and counts
void f_02000150(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000150);
  ctx.r[12] = 0x04000000;
  ctx.r[1] = nds9::ldr32(ctx.r[12] + 0x210);
  ctx.r[2] = nds9::ldr32(ctx.r[12] + 0x214);
  ctx.r[1] = ctx.r[1] & ctx.r[2];
  nds9::st32((ctx.r[12] + 0x214) & ~3u, ctx.r[1]);
  ctx.r[2] = nds9::ldr32(ctx.r[0] - 8);
  ctx.r[2] = ctx.r[2] | ctx.r[1];
  nds9::st32((ctx.r[0] - 8) & ~3u, ctx.r[2]);
  // tst r1, #1 (an unrotated immediate: C stays) / bxeq lr
  cart::nz(ctx, ctx.r[1] & 1);
  if (ctx.z) {
    ctx.next_pc = arm_norm(ctx.r[14]);
    return;
  }
  // push {r4-r9, lr}
  {
    u32 a = (ctx.r[13] - 28) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[5]);
    nds9::st32(a + 8, ctx.r[6]);
    nds9::st32(a + 12, ctx.r[7]);
    nds9::st32(a + 16, ctx.r[8]);
    nds9::st32(a + 20, ctx.r[9]);
    nds9::st32(a + 24, ctx.r[14]);
    ctx.r[13] -= 28;
  }
  ctx.r[2] = 0x02280020;
  ctx.r[3] = 0x07000000;
  ctx.r[12] = 6;
l_02000188:
  // ldm r2, {r4-r9}
  {
    u32 a = ctx.r[2] & ~3u;
    ctx.r[4] = nds9::ld32(a);
    ctx.r[5] = nds9::ld32(a + 4);
    ctx.r[6] = nds9::ld32(a + 8);
    ctx.r[7] = nds9::ld32(a + 12);
    ctx.r[8] = nds9::ld32(a + 16);
    ctx.r[9] = nds9::ld32(a + 20);
  }
  ctx.r[4] = ctx.r[4] + ctx.r[6];
  // cmp r4, #240 / rsbhi r6, r6, #0 / addhi r4, r4, r6, lsl #1
  cart::subs(ctx, ctx.r[4], 240);
  if (ctx.c && !ctx.z) {
    ctx.r[6] = 0 - ctx.r[6];
    ctx.r[4] = ctx.r[4] + (ctx.r[6] << 1);
  }
  ctx.r[5] = ctx.r[5] + ctx.r[7];
  // cmp r5, #176 / rsbhi r7, r7, #0 / addhi r5, r5, r7, lsl #1
  cart::subs(ctx, ctx.r[5], 176);
  if (ctx.c && !ctx.z) {
    ctx.r[7] = 0 - ctx.r[7];
    ctx.r[5] = ctx.r[5] + (ctx.r[7] << 1);
  }
  // stmia r2!, {r4-r7}
  {
    u32 a = ctx.r[2] & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[5]);
    nds9::st32(a + 8, ctx.r[6]);
    nds9::st32(a + 12, ctx.r[7]);
    ctx.r[2] += 16;
  }
  ctx.r[2] = ctx.r[2] + 8;
  // attribute 0: y | mode bits
  ctx.r[0] = ctx.r[5] & 0xFF;
  ctx.r[0] = ctx.r[0] | ctx.r[8];
  nds9::st16(ctx.r[3] & ~1u, ctx.r[0]);
  // attribute 1: x & 0x1FF | 16 x 16
  ctx.r[0] = ctx.r[4] << 23;
  ctx.r[0] = ctx.r[0] >> 23;
  ctx.r[0] |= 0x4000;
  nds9::st16((ctx.r[3] + 2) & ~1u, ctx.r[0]);
  nds9::st16((ctx.r[3] + 4) & ~1u, ctx.r[9]);
  ctx.r[3] = ctx.r[3] + 8;
  ctx.r[12] = cart::subs(ctx, ctx.r[12], 1);
  // bne 02000188
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02000188;
  }
  // the stars
  ctx.r[2] = 0x02280100;
  ctx.r[3] = 0x07000400;
  ctx.r[6] = 0x02000CC0;
  ctx.r[12] = 9;
l_020001F0:
  ctx.r[4] = nds9::ldr32(ctx.r[2]);
  ctx.r[4] = ctx.r[4] + 1;
  // cmp r4, #272 / subge r4, r4, #288
  cart::subs(ctx, ctx.r[4], 272);
  if (ctx.n == ctx.v) ctx.r[4] = ctx.r[4] - 288;
  nds9::st32(ctx.r[2] & ~3u, ctx.r[4]);
  ctx.r[2] += 4;
  ctx.r[5] = static_cast<u32>(static_cast<i32>(ctx.r[4]) >> 3);
  ctx.r[5] = ctx.r[5] & 31;
  ctx.r[5] = static_cast<u32>(static_cast<i32>(static_cast<i8>(nds9::ld8(ctx.r[6] + ctx.r[5]))));
  ctx.r[5] = ctx.r[5] + 144;
  ctx.r[0] = ctx.r[5] & 0xFF;
  nds9::st16(ctx.r[3] & ~1u, ctx.r[0]);
  ctx.r[0] = ctx.r[4] << 23;
  ctx.r[0] = ctx.r[0] >> 23;
  ctx.r[0] |= 0x4000;
  nds9::st16((ctx.r[3] + 2) & ~1u, ctx.r[0]);
  ctx.r[0] = 0x400;
  nds9::st16((ctx.r[3] + 4) & ~1u, ctx.r[0]);
  ctx.r[3] = ctx.r[3] + 8;
  ctx.r[12] = cart::subs(ctx, ctx.r[12], 1);
  // bne 020001F0
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_020001F0;
  }
  // the checkerboard's scroll: BG3HOFS and BG3VOFS of engine B
  ctx.r[2] = 0x02280004;
  ctx.r[4] = nds9::ldr32(ctx.r[2]);
  ctx.r[4] = ctx.r[4] + 1;
  nds9::st32(ctx.r[2] & ~3u, ctx.r[4]);
  ctx.r[12] = 0x04001000;
  nds9::st16((ctx.r[12] + 0x1C) & ~1u, ctx.r[4]);
  nds9::st16((ctx.r[12] + 0x1E) & ~1u, ctx.r[4]);
  // the decimal count, last digit first
  ctx.r[0] = 0x02280008;
  ctx.r[2] = 4;
l_02000264:
  ctx.r[1] = nds9::ld8(ctx.r[0] + ctx.r[2]);
  ctx.r[1] = ctx.r[1] + 1;
  // cmp r1, #10 / movcs r1, #0
  cart::subs(ctx, ctx.r[1], 10);
  if (ctx.c) ctx.r[1] = 0;
  nds9::st8(ctx.r[0] + ctx.r[2], ctx.r[1]);
  // bcc 02000284
  if (!ctx.c) goto l_02000284;
  ctx.r[2] = cart::subs(ctx, ctx.r[2], 1);
  // bpl 02000264
  if (!ctx.n) {
    cart::tick(ctx);
    goto l_02000264;
  }
l_02000284:
  // pop {r4-r9, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds9::ld32(a);
    ctx.r[5] = nds9::ld32(a + 4);
    ctx.r[6] = nds9::ld32(a + 8);
    ctx.r[7] = nds9::ld32(a + 12);
    ctx.r[8] = nds9::ld32(a + 16);
    ctx.r[9] = nds9::ld32(a + 20);
    u32 target = nds9::ld32(a + 24);
    ctx.r[13] += 28;
    ctx.next_pc = arm_norm(target);
  }
}

}  // namespace p_demo_arm9
