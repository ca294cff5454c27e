// Module TONE_ARM7: every routine of the ARM7 program of tone/arm7.S,
// loaded at 02380000.
#include "common/guest.h"

namespace p_tone_arm7 {

void f_02380000(ArmContext& ctx);
void f_02380008(ArmContext& ctx);
void f_0238005C(ArmContext& ctx);
void f_02380060(ArmContext& ctx);
void f_02380108(ArmContext& ctx);
void f_02380144(ArmContext& ctx);
void f_02380170(ArmContext& ctx);

#include "common/head7.inc"

// main: power and master volume, the PCM16 samples into ARM7 WRAM, the
// first script, the three cases, the second script, the check, then idles
void f_02380060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380060);
  ctx.r[4] = 0x02300200;
  ctx.r[0] = 0x04000304;
  ctx.r[1] = 1;
  nds7::st16(ctx.r[0] & ~1u, ctx.r[1]);
  ctx.r[0] = 0x04000500;
  ctx.r[1] = 0xC0FF;
  nds7::st16(ctx.r[0] & ~1u, ctx.r[1]);
  // bl copy_words
  ctx.r[0] = 0x03800000;
  ctx.r[1] = 0x023803AC;
  ctx.r[2] = 8;
  ctx.r[14] = 0x0238008C;
  cart::tick(ctx);
  f_02380170(ctx);
  if (ctx.next_pc != 0x0238008C) arm_bad_return(ctx, 0x0238008C);
  // bl play (script_a)
  ctx.r[0] = 0x02380184;
  ctx.r[14] = 0x02380094;
  cart::tick(ctx);
  f_02380108(ctx);
  if (ctx.next_pc != 0x02380094) arm_bad_return(ctx, 0x02380094);
  // case 1: channel 3's control
  ctx.r[0] = 0x04000430;
  ctx.r[1] = nds7::ldr32(ctx.r[0]);
  nds7::st32((ctx.r[4] + 4) & ~3u, ctx.r[1]);
  // case 2: channel 0's control
  ctx.r[0] = 0x04000400;
  ctx.r[1] = nds7::ldr32(ctx.r[0]);
  nds7::st32((ctx.r[4] + 8) & ~3u, ctx.r[1]);
  // case 3: SOUNDCNT
  ctx.r[0] = 0x04000500;
  ctx.r[1] = nds7::ldrh(ctx.r[0]);
  nds7::st32((ctx.r[4] + 12) & ~3u, ctx.r[1]);
  // bl play (script_b)
  ctx.r[0] = 0x0238032C;
  ctx.r[14] = 0x023800C0;
  cart::tick(ctx);
  f_02380108(ctx);
  if (ctx.next_pc != 0x023800C0) arm_bad_return(ctx, 0x023800C0);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x0238037C;
  ctx.r[2] = 0x02300004;
  ctx.r[3] = 0x0230000C;
  ctx.r[14] = 0x023800D4;
  cart::tick(ctx);
  f_02380008(ctx);
  if (ctx.next_pc != 0x023800D4) arm_bad_return(ctx, 0x023800D4);
  // b idle
  return f_0238005C(ctx);
}

// play: runs the script at r0, register writes and waits, up to its end
void f_02380108(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380108);
  // push {r4, lr}
  {
    u32 a = (ctx.r[13] - 8) & ~3u;
    nds7::st32(a, ctx.r[4]);
    nds7::st32(a + 4, ctx.r[14]);
    ctx.r[13] -= 8;
  }
  ctx.r[4] = ctx.r[0];
l_02380110:
  // ldr r1, [r4], #4 / ldr r2, [r4], #4
  ctx.r[1] = nds7::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  ctx.r[2] = nds7::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp r1, #1 / beq 0238013C
  cart::subs(ctx, ctx.r[1], 1);
  if (ctx.z) goto l_0238013C;
  // cmp r1, #0 / bne 02380134
  cart::subs(ctx, ctx.r[1], 0);
  if (!ctx.z) goto l_02380134;
  ctx.r[0] = ctx.r[2];
  // bl wait_vblanks
  ctx.r[14] = 0x02380130;
  cart::tick(ctx);
  f_02380144(ctx);
  if (ctx.next_pc != 0x02380130) arm_bad_return(ctx, 0x02380130);
  // b 02380110
  cart::tick(ctx);
  goto l_02380110;
l_02380134:
  nds7::st32(ctx.r[1] & ~3u, ctx.r[2]);
  // b 02380110
  cart::tick(ctx);
  goto l_02380110;
l_0238013C:
  // pop {r4, lr}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds7::ld32(a);
    ctx.r[14] = nds7::ld32(a + 4);
    ctx.r[13] += 8;
  }
  // bx lr
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// wait_vblanks: waits for the start of the r0-th VBlank from now, watching
// VCOUNT reach 192
void f_02380144(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380144);
  ctx.r[1] = 0x04000006;
l_02380148:
  ctx.r[2] = nds7::ldrh(ctx.r[1]);
  // cmp r2, #192 / beq 02380148
  cart::subs(ctx, ctx.r[2], 192);
  if (ctx.z) {
    cart::tick(ctx);
    goto l_02380148;
  }
l_02380154:
  ctx.r[2] = nds7::ldrh(ctx.r[1]);
  // cmp r2, #192 / bne 02380154
  cart::subs(ctx, ctx.r[2], 192);
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02380154;
  }
  ctx.r[0] = cart::subs(ctx, ctx.r[0], 1);
  // bne 02380148
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02380148;
  }
  // bx lr
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// copy_words: copies r2 words from r1 to r0
void f_02380170(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380170);
l_02380170:
  // ldr r3, [r1], #4 / str r3, [r0], #4
  ctx.r[3] = nds7::ldr32(ctx.r[1]);
  ctx.r[1] += 4;
  nds7::st32(ctx.r[0] & ~3u, ctx.r[3]);
  ctx.r[0] += 4;
  ctx.r[2] = cart::subs(ctx, ctx.r[2], 1);
  // bne 02380170
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02380170;
  }
  // bx lr
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_tone_arm7
