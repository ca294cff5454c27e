// Module IPC_ARM9: every routine of the ipc cartridge's ARM9 program
// (ipc/arm9.S), loaded at 02000000; the interrupt handler is one of them.
#include "common/guest.h"

namespace p_ipc_arm9 {

void f_02000060(ArmContext& ctx);
void f_02000110(ArmContext& ctx);
void f_02000158(ArmContext& ctx);
void f_020001A4(ArmContext& ctx);
void f_02000200(ArmContext& ctx);
void f_020002D0(ArmContext& ctx);
void f_020003CC(ArmContext& ctx);

#include "common/head9.inc"

// main: installs the interrupt handler, enables the interrupts and the
// FIFO, waits for the ARM7's ready nibble, runs the five parts, records
// the interrupts taken, checks the cases, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[10] = 0x02300104;
  ctx.r[11] = 0x04000180;
  ctx.r[0] = 0x02000110;
  ctx.r[1] = 0x03003FFC;
  nds9::st32(ctx.r[1] & ~3u, ctx.r[0]);
  ctx.r[0] = 0;
  nds9::st32((ctx.r[1] - 4) & ~3u, ctx.r[0]);
  ctx.r[1] = 0x02280000;
  nds9::st32(ctx.r[1] & ~3u, ctx.r[0]);
  nds9::st32((ctx.r[1] + 4) & ~3u, ctx.r[0]);
  ctx.r[0] = 0x00070008;
  nds9::st32((ctx.r[11] + 0x90) & ~3u, ctx.r[0]);
  ctx.r[0] = 1;
  nds9::st32((ctx.r[11] + 0x88) & ~3u, ctx.r[0]);
  // msr cpsr_c, #0x1F
  if (ctx.mode != 0x10) {
    ctx.i = 0;
    ctx.f = 0;
    arm_set_mode(ctx, 0x1F);
    if (ctx.irq_line && !ctx.i) ctx.budget = 0;
  }
  cart::tick(ctx);
  ctx.r[0] = 0xC408;
  nds9::st16((ctx.r[11] + 4) & ~1u, ctx.r[0]);
l_020000A4:
  ctx.r[0] = nds9::ldrh(ctx.r[11]);
  ctx.r[0] &= 0xF;
  // cmp r0, #0xF / bne 020000A4
  cart::subs(ctx, ctx.r[0], 0xF);
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_020000A4;
  }
  // bl sync9
  ctx.r[14] = 0x020000B8;
  cart::tick(ctx);
  f_02000158(ctx);
  if (ctx.next_pc != 0x020000B8) arm_bad_return(ctx, 0x020000B8);
  // bl fifo9
  ctx.r[14] = 0x020000BC;
  cart::tick(ctx);
  f_020001A4(ctx);
  if (ctx.next_pc != 0x020000BC) arm_bad_return(ctx, 0x020000BC);
  // bl burst9
  ctx.r[14] = 0x020000C0;
  cart::tick(ctx);
  f_02000200(ctx);
  if (ctx.next_pc != 0x020000C0) arm_bad_return(ctx, 0x020000C0);
  // bl timers9
  ctx.r[14] = 0x020000C4;
  cart::tick(ctx);
  f_020002D0(ctx);
  if (ctx.next_pc != 0x020000C4) arm_bad_return(ctx, 0x020000C4);
  // bl maths9
  ctx.r[14] = 0x020000C8;
  cart::tick(ctx);
  f_020003CC(ctx);
  if (ctx.next_pc != 0x020000C8) arm_bad_return(ctx, 0x020000C8);
  ctx.r[0] = 0x02280000;
  ctx.r[0] = nds9::ldr32(ctx.r[0]);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  // bl check
  ctx.r[0] = 0x02300100;
  ctx.r[1] = 0x020006C4;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x020000E8;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x020000E8) arm_bad_return(ctx, 0x020000E8);
  // b idle
  return f_0200005C(ctx);
}

// irq9: the interrupt handler (r0 = DTCM + 0x4000): acknowledges IE & IF
// in IF and in the BIOS check word at r0 - 8, and records the bits and the
// timer 0 interrupts
void f_02000110(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000110);
  ctx.r[12] = 0x04000180;
  ctx.r[1] = nds9::ldr32(ctx.r[12] + 0x90);
  ctx.r[2] = nds9::ldr32(ctx.r[12] + 0x94);
  ctx.r[1] = ctx.r[1] & ctx.r[2];
  nds9::st32((ctx.r[12] + 0x94) & ~3u, ctx.r[1]);
  ctx.r[2] = nds9::ldr32(ctx.r[0] - 8);
  ctx.r[2] = ctx.r[2] | ctx.r[1];
  nds9::st32((ctx.r[0] - 8) & ~3u, ctx.r[2]);
  ctx.r[3] = 0x02280000;
  ctx.r[2] = nds9::ldr32(ctx.r[3]);
  ctx.r[2] = ctx.r[2] | ctx.r[1];
  nds9::st32(ctx.r[3] & ~3u, ctx.r[2]);
  // tst r1, #8 (an unrotated immediate: C stays)
  cart::nz(ctx, ctx.r[1] & 8);
  if (!ctx.z) {
    ctx.r[2] = nds9::ldr32(ctx.r[3] + 4);
    ctx.r[2] = ctx.r[2] + 1;
    nds9::st32((ctx.r[3] + 4) & ~3u, ctx.r[2]);
  }
  // bx lr
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// sync9: five rounds on the sync register, sending 1, 3, ..., 9 with the
// send IRQ and awaiting each answer; stores the sum of the answers and
// IPCSYNC
void f_02000158(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000158);
  // push {r4, r5, lr}
  {
    u32 a = (ctx.r[13] - 12) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[5]);
    nds9::st32(a + 8, ctx.r[14]);
    ctx.r[13] -= 12;
  }
  ctx.r[4] = 1;
  ctx.r[5] = 0;
l_02000164:
  ctx.r[0] = 0x6000;
  ctx.r[0] = ctx.r[0] | (ctx.r[4] << 8);
  nds9::st16(ctx.r[11] & ~1u, ctx.r[0]);
  ctx.r[0] = 0;
  ctx.r[1] = 0x10000;
  arm_swi(ctx, 0x04, 0x0200017C);
  ctx.r[0] = nds9::ldrh(ctx.r[11]);
  ctx.r[0] &= 0xF;
  ctx.r[5] = ctx.r[5] + ctx.r[0];
  ctx.r[4] = ctx.r[4] + 2;
  // cmp r4, #11 / bcc 02000164
  cart::subs(ctx, ctx.r[4], 11);
  if (!ctx.c) {
    cart::tick(ctx);
    goto l_02000164;
  }
  nds9::st32(ctx.r[10] & ~3u, ctx.r[5]);
  ctx.r[10] += 4;
  ctx.r[0] = nds9::ldrh(ctx.r[11]);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  // pop {r4, r5, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds9::ld32(a);
    ctx.r[5] = nds9::ld32(a + 4);
    u32 target = nds9::ld32(a + 8);
    ctx.r[13] += 12;
    ctx.next_pc = arm_norm(target);
  }
}

// fifo9: eight words through the FIFOs, each answer awaited on the
// receive-not-empty IRQ; stores the last answer, the empty read and
// IPCFIFOCNT before and after the error is acknowledged
void f_020001A4(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001A4);
  // push {r4, r5, r6, lr}
  {
    u32 a = (ctx.r[13] - 16) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[5]);
    nds9::st32(a + 8, ctx.r[6]);
    nds9::st32(a + 12, ctx.r[14]);
    ctx.r[13] -= 16;
  }
  ctx.r[6] = 0x04100000;
  ctx.r[4] = 8;
  ctx.r[5] = 1;
l_020001B4:
  nds9::st32((ctx.r[11] + 8) & ~3u, ctx.r[5]);
  ctx.r[0] = 0;
  ctx.r[1] = 0x40000;
  arm_swi(ctx, 0x04, 0x020001C4);
  ctx.r[5] = nds9::ldr32(ctx.r[6]);
  ctx.r[5] = ctx.r[5] + 1;
  ctx.r[4] = cart::subs(ctx, ctx.r[4], 1);
  // bne 020001B4
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_020001B4;
  }
  ctx.r[5] = ctx.r[5] - 1;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[5]);
  ctx.r[10] += 4;
  ctx.r[0] = nds9::ldr32(ctx.r[6]);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = nds9::ldrh(ctx.r[11] + 4);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 0xC400;
  nds9::st16((ctx.r[11] + 4) & ~1u, ctx.r[0]);
  ctx.r[0] = nds9::ldrh(ctx.r[11] + 4);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  // pop {r4, r5, r6, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds9::ld32(a);
    ctx.r[5] = nds9::ld32(a + 4);
    ctx.r[6] = nds9::ld32(a + 8);
    u32 target = nds9::ld32(a + 12);
    ctx.r[13] += 16;
    ctx.next_pc = arm_norm(target);
  }
}

// burst9: fills the send queue, overfills it, acknowledges the error,
// commands the ARM7 to drain it and awaits the send-empty IRQ and the sum;
// then raises the send-empty IRQ by enabling it on the empty queue with
// IME off and acknowledges it in IF
void f_02000200(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000200);
  // push {r4, lr}
  {
    u32 a = (ctx.r[13] - 8) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[14]);
    ctx.r[13] -= 8;
  }
  ctx.r[0] = 0;
  ctx.r[1] = 0x10000;
  arm_swi(ctx, 0x04, 0x02000210);
  ctx.r[0] = nds9::ldrh(ctx.r[11]);
  ctx.r[0] &= 0xF;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[2] = 0x01000001;
  ctx.r[4] = 16;
l_02000224:
  ctx.r[1] = ctx.r[4] * ctx.r[2];
  nds9::st32((ctx.r[11] + 8) & ~3u, ctx.r[1]);
  ctx.r[4] = cart::subs(ctx, ctx.r[4], 1);
  // bne 02000224
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02000224;
  }
  ctx.r[0] = nds9::ldrh(ctx.r[11] + 4);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  nds9::st32((ctx.r[11] + 8) & ~3u, ctx.r[4]);
  ctx.r[0] = nds9::ldrh(ctx.r[11] + 4);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 0xC404;
  nds9::st16((ctx.r[11] + 4) & ~1u, ctx.r[0]);
  ctx.r[0] = nds9::ldrh(ctx.r[11] + 4);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 0x6C00;
  nds9::st16(ctx.r[11] & ~1u, ctx.r[0]);
  ctx.r[0] = 0;
  ctx.r[1] = 0x20000;
  arm_swi(ctx, 0x04, 0x0200026C);
  ctx.r[0] = 0;
  ctx.r[1] = 0x40000;
  arm_swi(ctx, 0x04, 0x02000278);
  ctx.r[0] = 0x04100000;
  ctx.r[0] = nds9::ldr32(ctx.r[0]);
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 0;
  nds9::st32((ctx.r[11] + 0x88) & ~3u, ctx.r[0]);
  ctx.r[0] = 0x8400;
  nds9::st16((ctx.r[11] + 4) & ~1u, ctx.r[0]);
  ctx.r[0] = 0x8404;
  nds9::st16((ctx.r[11] + 4) & ~1u, ctx.r[0]);
  ctx.r[0] = nds9::ldr32(ctx.r[11] + 0x94);
  ctx.r[0] &= 0x20000;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  nds9::st32((ctx.r[11] + 0x94) & ~3u, ctx.r[0]);
  ctx.r[0] = nds9::ldr32(ctx.r[11] + 0x94);
  ctx.r[0] &= 0x20000;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 1;
  nds9::st32((ctx.r[11] + 0x88) & ~3u, ctx.r[0]);
  // pop {r4, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds9::ld32(a);
    u32 target = nds9::ld32(a + 4);
    ctx.r[13] += 8;
    ctx.next_pc = arm_norm(target);
  }
}

// timers9: starts timers 0 to 3 with one store (0 with its IRQ cascading
// into 1, 2 into 3), awaits four timer 0 interrupts, stops 0 and 2 with
// one store and compares the counts; then reads timer 2 running and
// stopped around WaitByLoop
void f_020002D0(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020002D0);
  // push {r4, r5, r6, r7, lr}
  {
    u32 a = (ctx.r[13] - 20) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[5]);
    nds9::st32(a + 8, ctx.r[6]);
    nds9::st32(a + 12, ctx.r[7]);
    nds9::st32(a + 16, ctx.r[14]);
    ctx.r[13] -= 20;
  }
  ctx.r[0] = 0x02280004;
  ctx.r[1] = 0;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[0] = 0x00C0FF00;
  ctx.r[1] = 0x00840000;
  ctx.r[2] = 0x00800000;
  ctx.r[3] = ctx.r[1];
  ctx.r[12] = ctx.r[11] - 0x80;
  // stm ip, {r0-r3}
  {
    u32 a = ctx.r[12] & ~3u;
    nds9::st32(a, ctx.r[0]);
    nds9::st32(a + 4, ctx.r[1]);
    nds9::st32(a + 8, ctx.r[2]);
    nds9::st32(a + 12, ctx.r[3]);
  }
  ctx.r[4] = 4;
l_020002FC:
  ctx.r[0] = 0;
  ctx.r[1] = 8;
  arm_swi(ctx, 0x04, 0x02000308);
  ctx.r[4] = cart::subs(ctx, ctx.r[4], 1);
  // bne 020002FC
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_020002FC;
  }
  ctx.r[12] = ctx.r[11] - 0x80;
  ctx.r[0] = 0xFF00;
  ctx.r[1] = 0x00840000;
  ctx.r[2] = 0;
  // stm ip, {r0-r2}
  {
    u32 a = ctx.r[12] & ~3u;
    nds9::st32(a, ctx.r[0]);
    nds9::st32(a + 4, ctx.r[1]);
    nds9::st32(a + 8, ctx.r[2]);
  }
  ctx.r[0] = nds9::ldrh(ctx.r[11] - 0x80);
  ctx.r[1] = nds9::ldrh(ctx.r[11] - 0x7C);
  ctx.r[2] = nds9::ldrh(ctx.r[11] - 0x78);
  ctx.r[3] = nds9::ldrh(ctx.r[11] - 0x74);
  ctx.r[5] = ctx.r[0] - 0xFF00;
  ctx.r[5] = ctx.r[5] + (ctx.r[1] << 8);
  ctx.r[6] = ctx.r[2] | (ctx.r[3] << 16);
  ctx.r[5] = ctx.r[5] - ctx.r[6];
  nds9::st32(ctx.r[10] & ~3u, ctx.r[5]);
  ctx.r[10] += 4;
  ctx.r[6] = 0x02280004;
  ctx.r[6] = nds9::ldr32(ctx.r[6]);
  ctx.r[7] = 0;
  // cmp r1, r6 / bcc 02000364
  cart::subs(ctx, ctx.r[1], ctx.r[6]);
  if (!ctx.c) goto l_02000364;
  // cmp r6, #4 / movcs r7, #1
  cart::subs(ctx, ctx.r[6], 4);
  if (ctx.c) ctx.r[7] = 1;
l_02000364:
  nds9::st32(ctx.r[10] & ~3u, ctx.r[7]);
  ctx.r[10] += 4;
  ctx.r[0] = ctx.r[0] >> 8;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 0x00820000;
  nds9::st32((ctx.r[11] - 0x78) & ~3u, ctx.r[0]);
  ctx.r[4] = nds9::ldrh(ctx.r[11] - 0x78);
  ctx.r[0] = 0x8000;
  arm_swi(ctx, 0x03, 0x02000384);
  ctx.r[5] = nds9::ldrh(ctx.r[11] - 0x78);
  ctx.r[0] = ctx.r[5] - ctx.r[4];
  ctx.r[0] = ctx.r[0] - 512;
  // cmp r0, #8 / movls r0, #1 / movhi r0, #0
  cart::subs(ctx, ctx.r[0], 8);
  if (!ctx.c || ctx.z) ctx.r[0] = 1;
  if (ctx.c && !ctx.z) ctx.r[0] = 0;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  ctx.r[0] = 0;
  nds9::st16((ctx.r[11] - 0x76) & ~1u, ctx.r[0]);
  ctx.r[4] = nds9::ldrh(ctx.r[11] - 0x78);
  ctx.r[0] = 0x8000;
  arm_swi(ctx, 0x03, 0x020003B4);
  ctx.r[5] = nds9::ldrh(ctx.r[11] - 0x78);
  ctx.r[0] = ctx.r[5] - ctx.r[4];
  nds9::st32(ctx.r[10] & ~3u, ctx.r[0]);
  ctx.r[10] += 4;
  // pop {r4, r5, r6, r7, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds9::ld32(a);
    ctx.r[5] = nds9::ld32(a + 4);
    ctx.r[6] = nds9::ld32(a + 8);
    ctx.r[7] = nds9::ld32(a + 12);
    u32 target = nds9::ld32(a + 16);
    ctx.r[13] += 20;
    ctx.next_pc = arm_norm(target);
  }
}

// maths9: the divider over div_table and the square root over sqrt_table,
// each result awaited on its busy bit and compared with the row's expected
// values; stores per row the fields that differ
void f_020003CC(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020003CC);
  // push {r4, r5, r6, r7, r8, lr}
  {
    u32 a = (ctx.r[13] - 24) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[5]);
    nds9::st32(a + 8, ctx.r[6]);
    nds9::st32(a + 12, ctx.r[7]);
    nds9::st32(a + 16, ctx.r[8]);
    nds9::st32(a + 20, ctx.r[14]);
    ctx.r[13] -= 24;
  }
  ctx.r[6] = 0x04000280;
  ctx.r[4] = 0x020004BC;
  ctx.r[5] = 10;
l_020003DC:
  // ldm r4!, {r0-r3, ip}
  {
    u32 a = ctx.r[4] & ~3u;
    ctx.r[0] = nds9::ld32(a);
    ctx.r[1] = nds9::ld32(a + 4);
    ctx.r[2] = nds9::ld32(a + 8);
    ctx.r[3] = nds9::ld32(a + 12);
    ctx.r[12] = nds9::ld32(a + 16);
    ctx.r[4] += 20;
  }
  nds9::st16(ctx.r[6] & ~1u, ctx.r[0]);
  nds9::st32((ctx.r[6] + 0x10) & ~3u, ctx.r[1]);
  nds9::st32((ctx.r[6] + 0x14) & ~3u, ctx.r[2]);
  nds9::st32((ctx.r[6] + 0x18) & ~3u, ctx.r[3]);
  nds9::st32((ctx.r[6] + 0x1C) & ~3u, ctx.r[12]);
l_020003F4:
  ctx.r[0] = nds9::ldrh(ctx.r[6]);
  // tst r0, #0x8000 (a rotated immediate: C is its bit 31, 0) / bne 020003F4
  cart::nz(ctx, ctx.r[0] & 0x8000);
  ctx.c = 0;
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_020003F4;
  }
  ctx.r[12] = ctx.r[6] + 0x20;
  // ldm ip, {r0-r3}
  {
    u32 a = ctx.r[12] & ~3u;
    ctx.r[0] = nds9::ld32(a);
    ctx.r[1] = nds9::ld32(a + 4);
    ctx.r[2] = nds9::ld32(a + 8);
    ctx.r[3] = nds9::ld32(a + 12);
  }
  ctx.r[12] = nds9::ldrh(ctx.r[6]);
  ctx.r[7] = 0;
  ctx.r[8] = nds9::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp r0, r8 / orrne r7, r7, #1
  cart::subs(ctx, ctx.r[0], ctx.r[8]);
  if (!ctx.z) ctx.r[7] = ctx.r[7] | 1;
  ctx.r[8] = nds9::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp r1, r8 / orrne r7, r7, #2
  cart::subs(ctx, ctx.r[1], ctx.r[8]);
  if (!ctx.z) ctx.r[7] = ctx.r[7] | 2;
  ctx.r[8] = nds9::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp r2, r8 / orrne r7, r7, #4
  cart::subs(ctx, ctx.r[2], ctx.r[8]);
  if (!ctx.z) ctx.r[7] = ctx.r[7] | 4;
  ctx.r[8] = nds9::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp r3, r8 / orrne r7, r7, #8
  cart::subs(ctx, ctx.r[3], ctx.r[8]);
  if (!ctx.z) ctx.r[7] = ctx.r[7] | 8;
  ctx.r[8] = nds9::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp ip, r8 / orrne r7, r7, #16
  cart::subs(ctx, ctx.r[12], ctx.r[8]);
  if (!ctx.z) ctx.r[7] = ctx.r[7] | 16;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[7]);
  ctx.r[10] += 4;
  ctx.r[5] = cart::subs(ctx, ctx.r[5], 1);
  // bne 020003DC
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_020003DC;
  }
  ctx.r[4] = 0x0200064C;
  ctx.r[5] = 6;
l_02000460:
  // ldm r4!, {r0-r2}
  {
    u32 a = ctx.r[4] & ~3u;
    ctx.r[0] = nds9::ld32(a);
    ctx.r[1] = nds9::ld32(a + 4);
    ctx.r[2] = nds9::ld32(a + 8);
    ctx.r[4] += 12;
  }
  nds9::st16((ctx.r[6] + 0x30) & ~1u, ctx.r[0]);
  nds9::st32((ctx.r[6] + 0x38) & ~3u, ctx.r[1]);
  nds9::st32((ctx.r[6] + 0x3C) & ~3u, ctx.r[2]);
l_02000470:
  ctx.r[0] = nds9::ldrh(ctx.r[6] + 0x30);
  // tst r0, #0x8000 / bne 02000470
  cart::nz(ctx, ctx.r[0] & 0x8000);
  ctx.c = 0;
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02000470;
  }
  ctx.r[0] = nds9::ldr32(ctx.r[6] + 0x34);
  ctx.r[1] = nds9::ldrh(ctx.r[6] + 0x30);
  ctx.r[7] = 0;
  ctx.r[8] = nds9::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp r0, r8 / orrne r7, r7, #1
  cart::subs(ctx, ctx.r[0], ctx.r[8]);
  if (!ctx.z) ctx.r[7] = ctx.r[7] | 1;
  ctx.r[8] = nds9::ldr32(ctx.r[4]);
  ctx.r[4] += 4;
  // cmp r1, r8 / orrne r7, r7, #2
  cart::subs(ctx, ctx.r[1], ctx.r[8]);
  if (!ctx.z) ctx.r[7] = ctx.r[7] | 2;
  nds9::st32(ctx.r[10] & ~3u, ctx.r[7]);
  ctx.r[10] += 4;
  ctx.r[5] = cart::subs(ctx, ctx.r[5], 1);
  // bne 02000460
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02000460;
  }
  // pop {r4, r5, r6, r7, r8, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[4] = nds9::ld32(a);
    ctx.r[5] = nds9::ld32(a + 4);
    ctx.r[6] = nds9::ld32(a + 8);
    ctx.r[7] = nds9::ld32(a + 12);
    ctx.r[8] = nds9::ld32(a + 16);
    u32 target = nds9::ld32(a + 20);
    ctx.r[13] += 24;
    ctx.next_pc = arm_norm(target);
  }
}

}  // namespace p_ipc_arm9
