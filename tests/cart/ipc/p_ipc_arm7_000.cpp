// Module IPC_ARM7: every routine of the ipc cartridge's ARM7 program
// (ipc/arm7.S), loaded at 02380000; the interrupt handler is one of them.
#include "common/guest.h"

namespace p_ipc_arm7 {

void f_02380000(ArmContext& ctx);
void f_02380008(ArmContext& ctx);
void f_0238005C(ArmContext& ctx);
void f_02380060(ArmContext& ctx);
void f_02380108(ArmContext& ctx);
void f_02380150(ArmContext& ctx);
void f_02380194(ArmContext& ctx);
void f_023801FC(ArmContext& ctx);
void f_02380254(ArmContext& ctx);

#include "common/head7.inc"

// main: installs the interrupt handler, enables the interrupts and the
// FIFO, shows the ready nibble 0xF, runs the four parts, records the
// interrupts taken, checks the cases, then idles
void f_02380060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380060);
  ctx.r[10] = 0x02300204;
  ctx.r[11] = 0x04000180;
  ctx.r[0] = 0x02380108;
  ctx.r[1] = 0x0380FFFC;
  nds7::st32(ctx.r[1] & ~3u, ctx.r[0]);
  ctx.r[0] = 0;
  nds7::st32((ctx.r[1] - 4) & ~3u, ctx.r[0]);
  ctx.r[1] = 0x022C0000;
  nds7::st32(ctx.r[1] & ~3u, ctx.r[0]);
  nds7::st32((ctx.r[1] + 4) & ~3u, ctx.r[0]);
  ctx.r[0] = 0x00050008;
  nds7::st32((ctx.r[11] + 0x90) & ~3u, ctx.r[0]);
  ctx.r[0] = 1;
  nds7::st32((ctx.r[11] + 0x88) & ~3u, ctx.r[0]);
  // msr cpsr_c, #0x1F
  if (ctx.mode != 0x10) {
    ctx.i = 0;
    ctx.f = 0;
    arm_set_mode(ctx, 0x1F);
    if (ctx.irq_line && !ctx.i) ctx.budget = 0;
  }
  cart::tick(ctx);
  ctx.r[0] = 0xC408;
  nds7::st16((ctx.r[11] + 4) & ~1u, ctx.r[0]);
  ctx.r[0] = 0x4F00;
  nds7::st16(ctx.r[11] & ~1u, ctx.r[0]);
  // bl sync7
  ctx.r[14] = 0x023800B0;
  cart::tick(ctx);
  f_02380150(ctx);
  if (ctx.next_pc != 0x023800B0) arm_bad_return(ctx, 0x023800B0);
  // bl fifo7
  ctx.r[14] = 0x023800B4;
  cart::tick(ctx);
  f_02380194(ctx);
  if (ctx.next_pc != 0x023800B4) arm_bad_return(ctx, 0x023800B4);
  // bl burst7
  ctx.r[14] = 0x023800B8;
  cart::tick(ctx);
  f_023801FC(ctx);
  if (ctx.next_pc != 0x023800B8) arm_bad_return(ctx, 0x023800B8);
  // bl timers7
  ctx.r[14] = 0x023800BC;
  cart::tick(ctx);
  f_02380254(ctx);
  if (ctx.next_pc != 0x023800BC) arm_bad_return(ctx, 0x023800BC);
  ctx.r[0] = 0x022C0000;
  ctx.r[0] = nds7::ldr32(ctx.r[0]);
  nds7::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  // bl check
  ctx.r[0] = 0x02300200;
  ctx.r[1] = 0x02380300;
  ctx.r[2] = 0x02300004;
  ctx.r[3] = 0x0230000C;
  ctx.r[14] = 0x023800DC;
  cart::tick(ctx);
  f_02380008(ctx);
  if (ctx.next_pc != 0x023800DC) arm_bad_return(ctx, 0x023800DC);
  // b idle
  return f_0238005C(ctx);
}

// irq7: the interrupt handler (r0 = 0x04000000): acknowledges IE & IF in
// IF and in the BIOS check word at 0x0380FFF8, and records the bits and the
// timer 0 interrupts
void f_02380108(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380108);
  ctx.r[1] = nds7::ldr32(ctx.r[0] + 0x210);
  ctx.r[2] = nds7::ldr32(ctx.r[0] + 0x214);
  ctx.r[1] = ctx.r[1] & ctx.r[2];
  nds7::st32((ctx.r[0] + 0x214) & ~3u, ctx.r[1]);
  ctx.r[3] = 0x0380FFFC;
  ctx.r[2] = nds7::ldr32(ctx.r[3] - 4);
  ctx.r[2] = ctx.r[2] | ctx.r[1];
  nds7::st32((ctx.r[3] - 4) & ~3u, ctx.r[2]);
  ctx.r[3] = 0x022C0000;
  ctx.r[2] = nds7::ldr32(ctx.r[3]);
  ctx.r[2] = ctx.r[2] | ctx.r[1];
  nds7::st32(ctx.r[3] & ~3u, ctx.r[2]);
  // tst r1, #8 (an unrotated immediate: C stays)
  cart::nz(ctx, ctx.r[1] & 8);
  if (!ctx.z) {
    ctx.r[2] = nds7::ldr32(ctx.r[3] + 4);
    ctx.r[2] = ctx.r[2] + 1;
    nds7::st32((ctx.r[3] + 4) & ~3u, ctx.r[2]);
  }
  // bx lr
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// sync7: answers five sync interrupts with the received nibble plus one;
// stores the sum of what it received
void f_02380150(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380150);
  // push {r4, r5, lr}
  {
    u32 a = (ctx.r[13] - 12) & ~3u;
    nds7::st32(a, ctx.r[4]);
    nds7::st32(a + 4, ctx.r[5]);
    nds7::st32(a + 8, ctx.r[14]);
    ctx.r[13] -= 12;
  }
  ctx.r[4] = 5;
  ctx.r[5] = 0;
l_0238015C:
  ctx.r[0] = 0;
  ctx.r[1] = 0x10000;
  arm_swi(ctx, 0x04, 0x02380168);
  ctx.r[0] = nds7::ldrh(ctx.r[11]);
  ctx.r[0] &= 0xF;
  ctx.r[5] = ctx.r[5] + ctx.r[0];
  ctx.r[0] = ctx.r[0] + 1;
  ctx.r[1] = 0x6000;
  ctx.r[1] = ctx.r[1] | (ctx.r[0] << 8);
  nds7::st16(ctx.r[11] & ~1u, ctx.r[1]);
  ctx.r[4] = cart::subs(ctx, ctx.r[4], 1);
  // bne 0238015C
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_0238015C;
  }
  nds7::st32(ctx.r[10] & ~3u, ctx.r[5]);
  ctx.r[10] += 4;
  // pop {r4, r5, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds7::ld32(a);
    ctx.r[5] = nds7::ld32(a + 4);
    u32 target = nds7::ld32(a + 8);
    ctx.r[13] += 12;
    ctx.next_pc = target & ~3u;
  }
}

// fifo7: answers eight FIFO words with 3x + 1, each awaited on the
// receive-not-empty IRQ; stores their sum, the empty read and IPCFIFOCNT's
// upper byte before and after the error is acknowledged
void f_02380194(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380194);
  // push {r4, r5, r6, lr}
  {
    u32 a = (ctx.r[13] - 16) & ~3u;
    nds7::st32(a, ctx.r[4]);
    nds7::st32(a + 4, ctx.r[5]);
    nds7::st32(a + 8, ctx.r[6]);
    nds7::st32(a + 12, ctx.r[14]);
    ctx.r[13] -= 16;
  }
  ctx.r[6] = 0x04100000;
  ctx.r[4] = 8;
  ctx.r[5] = 0;
l_023801A4:
  ctx.r[0] = 0;
  ctx.r[1] = 0x40000;
  arm_swi(ctx, 0x04, 0x023801B0);
  ctx.r[0] = nds7::ldr32(ctx.r[6]);
  ctx.r[5] = ctx.r[5] + ctx.r[0];
  ctx.r[0] = ctx.r[0] + (ctx.r[0] << 1);
  ctx.r[0] = ctx.r[0] + 1;
  nds7::st32((ctx.r[11] + 8) & ~3u, ctx.r[0]);
  ctx.r[4] = cart::subs(ctx, ctx.r[4], 1);
  // bne 023801A4
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_023801A4;
  }
  nds7::st32(ctx.r[10] & ~3u, ctx.r[5]);
  ctx.r[10] += 4;
  ctx.r[0] = nds7::ldr32(ctx.r[6]);
  nds7::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = nds7::ldrh(ctx.r[11] + 4);
  ctx.r[0] &= 0xFF00;
  nds7::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 0xC000;
  nds7::st16((ctx.r[11] + 4) & ~1u, ctx.r[0]);
  ctx.r[0] = nds7::ldrh(ctx.r[11] + 4);
  ctx.r[0] &= 0xFF00;
  nds7::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  // pop {r4, r5, r6, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds7::ld32(a);
    ctx.r[5] = nds7::ld32(a + 4);
    ctx.r[6] = nds7::ld32(a + 8);
    u32 target = nds7::ld32(a + 12);
    ctx.r[13] += 16;
    ctx.next_pc = target & ~3u;
  }
}

// burst7: shows 0xB with the send IRQ, awaits the command, reads until the
// receive queue is empty and answers with the sum; stores the command and
// the number of words read
void f_023801FC(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x023801FC);
  // push {r4, r5, r6, lr}
  {
    u32 a = (ctx.r[13] - 16) & ~3u;
    nds7::st32(a, ctx.r[4]);
    nds7::st32(a + 4, ctx.r[5]);
    nds7::st32(a + 8, ctx.r[6]);
    nds7::st32(a + 12, ctx.r[14]);
    ctx.r[13] -= 16;
  }
  ctx.r[0] = 0x6B00;
  nds7::st16(ctx.r[11] & ~1u, ctx.r[0]);
  ctx.r[0] = 0;
  ctx.r[1] = 0x10000;
  arm_swi(ctx, 0x04, 0x02380214);
  ctx.r[0] = nds7::ldrh(ctx.r[11]);
  ctx.r[0] &= 0xF;
  nds7::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[6] = 0x04100000;
  ctx.r[4] = 0;
  ctx.r[5] = 0;
l_0238022C:
  ctx.r[0] = nds7::ldrh(ctx.r[11] + 4);
  // tst r0, #0x100 (a rotated immediate: C is its bit 31, 0) / bne 02380248
  cart::nz(ctx, ctx.r[0] & 0x100);
  ctx.c = 0;
  if (!ctx.z) goto l_02380248;
  ctx.r[0] = nds7::ldr32(ctx.r[6]);
  ctx.r[5] = ctx.r[5] + ctx.r[0];
  ctx.r[4] = ctx.r[4] + 1;
  // b 0238022C
  cart::tick(ctx);
  goto l_0238022C;
l_02380248:
  nds7::st32((ctx.r[11] + 8) & ~3u, ctx.r[5]);
  nds7::st32(ctx.r[10] & ~3u, ctx.r[4]);
  ctx.r[10] += 4;
  // pop {r4, r5, r6, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds7::ld32(a);
    ctx.r[5] = nds7::ld32(a + 4);
    ctx.r[6] = nds7::ld32(a + 8);
    u32 target = nds7::ld32(a + 12);
    ctx.r[13] += 16;
    ctx.next_pc = target & ~3u;
  }
}

// timers7: starts timers 0 to 3 with one store (0 with its IRQ cascading
// into 1, 2 into 3, prescaler 1), awaits three timer 0 interrupts, stops
// 0 and 2 with one store and compares the counts
void f_02380254(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380254);
  // push {r4, r5, r6, r7, lr}
  {
    u32 a = (ctx.r[13] - 20) & ~3u;
    nds7::st32(a, ctx.r[4]);
    nds7::st32(a + 4, ctx.r[5]);
    nds7::st32(a + 8, ctx.r[6]);
    nds7::st32(a + 12, ctx.r[7]);
    nds7::st32(a + 16, ctx.r[14]);
    ctx.r[13] -= 20;
  }
  ctx.r[0] = 0x022C0004;
  ctx.r[1] = 0;
  nds7::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[0] = 0x00C1FFC0;
  ctx.r[1] = 0x00840000;
  ctx.r[2] = 0x00810000;
  ctx.r[3] = ctx.r[1];
  ctx.r[12] = ctx.r[11] - 0x80;
  // stm ip, {r0-r3}
  {
    u32 a = ctx.r[12] & ~3u;
    nds7::st32(a, ctx.r[0]);
    nds7::st32(a + 4, ctx.r[1]);
    nds7::st32(a + 8, ctx.r[2]);
    nds7::st32(a + 12, ctx.r[3]);
  }
  ctx.r[4] = 3;
l_02380280:
  ctx.r[0] = 0;
  ctx.r[1] = 8;
  arm_swi(ctx, 0x04, 0x0238028C);
  ctx.r[4] = cart::subs(ctx, ctx.r[4], 1);
  // bne 02380280
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02380280;
  }
  ctx.r[12] = ctx.r[11] - 0x80;
  ctx.r[0] = 0x0001FFC0;
  ctx.r[1] = 0x00840000;
  ctx.r[2] = 0x00010000;
  // stm ip, {r0-r2}
  {
    u32 a = ctx.r[12] & ~3u;
    nds7::st32(a, ctx.r[0]);
    nds7::st32(a + 4, ctx.r[1]);
    nds7::st32(a + 8, ctx.r[2]);
  }
  ctx.r[0] = nds7::ldrh(ctx.r[11] - 0x80);
  ctx.r[1] = nds7::ldrh(ctx.r[11] - 0x7C);
  ctx.r[2] = nds7::ldrh(ctx.r[11] - 0x78);
  ctx.r[3] = nds7::ldrh(ctx.r[11] - 0x74);
  ctx.r[5] = ctx.r[0] - 0xFF00;
  ctx.r[5] = ctx.r[5] - 0xC0;
  ctx.r[5] = ctx.r[5] + (ctx.r[1] << 6);
  ctx.r[6] = ctx.r[2] | (ctx.r[3] << 16);
  ctx.r[5] = ctx.r[5] - ctx.r[6];
  nds7::st32(ctx.r[10] & ~3u, ctx.r[5]);
  ctx.r[10] += 4;
  ctx.r[6] = 0x022C0004;
  ctx.r[6] = nds7::ldr32(ctx.r[6]);
  ctx.r[7] = 0;
  // cmp r1, r6 / bcc 023802EC
  cart::subs(ctx, ctx.r[1], ctx.r[6]);
  if (!ctx.c) goto l_023802EC;
  // cmp r6, #3 / movcs r7, #1
  cart::subs(ctx, ctx.r[6], 3);
  if (ctx.c) ctx.r[7] = 1;
l_023802EC:
  nds7::st32(ctx.r[10] & ~3u, ctx.r[7]);
  ctx.r[10] += 4;
  // pop {r4, r5, r6, r7, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds7::ld32(a);
    ctx.r[5] = nds7::ld32(a + 4);
    ctx.r[6] = nds7::ld32(a + 8);
    ctx.r[7] = nds7::ld32(a + 12);
    u32 target = nds7::ld32(a + 16);
    ctx.r[13] += 20;
    ctx.next_pc = target & ~3u;
  }
}

}  // namespace p_ipc_arm7
