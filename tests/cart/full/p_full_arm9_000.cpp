// Module FULL_ARM9: every routine of the ARM9 program of full/arm9.S (the
// program of the full and bad cartridges), loaded at 02000000.
#include "common/guest.h"

namespace p_full_arm9 {

void f_02000060(ArmContext& ctx);
void f_02000140(ArmContext& ctx);
void f_0200014C(ArmContext& ctx);
void f_02000158(ArmContext& ctx);
void t_02000180(ArmContext& ctx);
void t_02000196(ArmContext& ctx);
void f_020001A8(ArmContext& ctx);
void f_020001B0(ArmContext& ctx);
void f_020001B4(ArmContext& ctx);
void f_020001BC(ArmContext& ctx);
void f_020001C8(ArmContext& ctx);
void f_020001D0(ArmContext& ctx);
void f_020001D8(ArmContext& ctx);
void f_020001E0(ArmContext& ctx);
void f_020001EC(ArmContext& ctx);
void f_02000240(ArmContext& ctx);
void f_02000254(ArmContext& ctx);

#include "common/head9.inc"

// main: runs the eleven cases into CASES9, checks them, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[4] = 0x02300100;
  // case 1: bl add3
  ctx.r[0] = 1000;
  ctx.r[1] = 200;
  ctx.r[2] = 30;
  ctx.r[14] = 0x02000074;
  cart::tick(ctx);
  f_02000140(ctx);
  if (ctx.next_pc != 0x02000074) arm_bad_return(ctx, 0x02000074);
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // case 2: bl sum_squares
  ctx.r[0] = 10;
  ctx.r[14] = 0x02000080;
  cart::tick(ctx);
  f_02000158(ctx);
  if (ctx.next_pc != 0x02000080) arm_bad_return(ctx, 0x02000080);
  nds9::st32((ctx.r[4] + 8) & ~3u, ctx.r[0]);
  // case 3: blx t_fib
  ctx.r[0] = 20;
  ctx.r[14] = 0x0200008C;
  cart::tick(ctx);
  t_02000180(ctx);
  if (ctx.next_pc != 0x0200008C) arm_bad_return(ctx, 0x0200008C);
  nds9::st32((ctx.r[4] + 12) & ~3u, ctx.r[0]);
  // case 4: blx t_combo
  ctx.r[0] = 10;
  ctx.r[14] = 0x02000098;
  cart::tick(ctx);
  t_02000196(ctx);
  if (ctx.next_pc != 0x02000098) arm_bad_return(ctx, 0x02000098);
  nds9::st32((ctx.r[4] + 16) & ~3u, ctx.r[0]);
  // case 5: bl tail_a
  ctx.r[0] = 5;
  ctx.r[14] = 0x020000A4;
  cart::tick(ctx);
  f_020001A8(ctx);
  if (ctx.next_pc != 0x020000A4) arm_bad_return(ctx, 0x020000A4);
  nds9::st32((ctx.r[4] + 20) & ~3u, ctx.r[0]);
  // case 6: blx r3 twice, through fn_table
  ctx.r[5] = 0x02000260;
  ctx.r[0] = 9;
  ctx.r[3] = nds9::ldr32(ctx.r[5]);
  ctx.r[14] = 0x020000B8;
  cart::tick(ctx);
  arm_call(ctx, arm_norm(ctx.r[3]));
  if (ctx.next_pc != 0x020000B8) arm_bad_return(ctx, 0x020000B8);
  ctx.r[6] = ctx.r[0];
  ctx.r[0] = 11;
  ctx.r[3] = nds9::ldr32(ctx.r[5] + 4);
  ctx.r[14] = 0x020000C8;
  cart::tick(ctx);
  arm_call(ctx, arm_norm(ctx.r[3]));
  if (ctx.next_pc != 0x020000C8) arm_bad_return(ctx, 0x020000C8);
  ctx.r[0] = ctx.r[0] + ctx.r[6];
  nds9::st32((ctx.r[4] + 24) & ~3u, ctx.r[0]);
  // case 7: bl select
  ctx.r[0] = 2;
  ctx.r[14] = 0x020000D8;
  cart::tick(ctx);
  f_020001BC(ctx);
  if (ctx.next_pc != 0x020000D8) arm_bad_return(ctx, 0x020000D8);
  nds9::st32((ctx.r[4] + 28) & ~3u, ctx.r[0]);
  // case 8: bl via_pred
  ctx.r[14] = 0x020000E0;
  cart::tick(ctx);
  f_020001E0(ctx);
  if (ctx.next_pc != 0x020000E0) arm_bad_return(ctx, 0x020000E0);
  nds9::st32((ctx.r[4] + 32) & ~3u, ctx.r[0]);
  // case 9: bl mem_mix
  ctx.r[0] = 0x02280000;
  ctx.r[14] = 0x020000EC;
  cart::tick(ctx);
  f_020001EC(ctx);
  if (ctx.next_pc != 0x020000EC) arm_bad_return(ctx, 0x020000EC);
  nds9::st32((ctx.r[4] + 36) & ~3u, ctx.r[0]);
  // case 10: bl mul64
  ctx.r[0] = 0x89ABCDEF;
  ctx.r[1] = 0x12345678;
  ctx.r[14] = 0x020000FC;
  cart::tick(ctx);
  f_02000240(ctx);
  if (ctx.next_pc != 0x020000FC) arm_bad_return(ctx, 0x020000FC);
  nds9::st32((ctx.r[4] + 40) & ~3u, ctx.r[0]);
  // case 11: bl max_signed
  ctx.r[0] = ~4u;
  ctx.r[1] = 3;
  ctx.r[14] = 0x0200010C;
  cart::tick(ctx);
  f_02000254(ctx);
  if (ctx.next_pc != 0x0200010C) arm_bad_return(ctx, 0x0200010C);
  nds9::st32((ctx.r[4] + 44) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x02000274;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x02000124;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x02000124) arm_bad_return(ctx, 0x02000124);
  // b idle
  return f_0200005C(ctx);
}

// add3: r0 + r1 + r2
void f_02000140(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000140);
  ctx.r[0] = ctx.r[0] + ctx.r[1];
  ctx.r[0] = ctx.r[0] + ctx.r[2];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// square: r0 * r0
void f_0200014C(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x0200014C);
  ctx.r[1] = ctx.r[0] * ctx.r[0];
  ctx.r[0] = ctx.r[1];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// sum_squares: 1*1 + ... + r0*r0, calling square in a loop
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
  ctx.r[4] = ctx.r[0];
  ctx.r[5] = 0;
l_02000164:
  ctx.r[0] = ctx.r[4];
  // bl square
  ctx.r[14] = 0x0200016C;
  cart::tick(ctx);
  f_0200014C(ctx);
  if (ctx.next_pc != 0x0200016C) arm_bad_return(ctx, 0x0200016C);
  ctx.r[5] = ctx.r[5] + ctx.r[0];
  ctx.r[4] = cart::subs(ctx, ctx.r[4], 1);
  // bne 02000164
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02000164;
  }
  ctx.r[0] = ctx.r[5];
  // pop {r4, r5, pc}
  u32 a = ctx.r[13] & ~3u;
  ctx.r[4] = nds9::ld32(a);
  ctx.r[5] = nds9::ld32(a + 4);
  u32 pc = nds9::ld32(a + 8);
  ctx.r[13] += 12;
  ctx.next_pc = arm_norm(pc);
}

// t_fib (Thumb): Fibonacci number r0
void t_02000180(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000181);
  ctx.r[1] = cart::nz(ctx, 0);
  ctx.r[2] = cart::nz(ctx, 1);
  // cmp r0, #0 / beq 02000192
  cart::subs(ctx, ctx.r[0], 0);
  if (ctx.z) goto l_02000192;
l_02000188:
  ctx.r[3] = cart::adds(ctx, ctx.r[1], ctx.r[2]);
  ctx.r[1] = cart::nz(ctx, ctx.r[2]);
  ctx.r[2] = cart::nz(ctx, ctx.r[3]);
  ctx.r[0] = cart::subs(ctx, ctx.r[0], 1);
  // bne 02000188
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_02000188;
  }
l_02000192:
  ctx.r[0] = cart::nz(ctx, ctx.r[1]);
  // bx lr
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// t_combo (Thumb): add3(1, 2, t_fib(r0))
void t_02000196(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000197);
  // push {r4, lr}
  {
    u32 a = (ctx.r[13] - 8) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[14]);
    ctx.r[13] -= 8;
  }
  // bl t_fib
  ctx.r[14] = 0x0200019D;
  cart::tick(ctx);
  t_02000180(ctx);
  if (ctx.next_pc != 0x0200019D) arm_bad_return(ctx, 0x0200019D);
  ctx.r[2] = cart::nz(ctx, ctx.r[0]);
  ctx.r[0] = cart::nz(ctx, 1);
  ctx.r[1] = cart::nz(ctx, 2);
  // blx add3
  ctx.r[14] = 0x020001A7;
  cart::tick(ctx);
  f_02000140(ctx);
  if (ctx.next_pc != 0x020001A7) arm_bad_return(ctx, 0x020001A7);
  // pop {r4, pc}
  u32 a = ctx.r[13] & ~3u;
  ctx.r[4] = nds9::ld32(a);
  u32 pc = nds9::ld32(a + 4);
  ctx.r[13] += 8;
  ctx.next_pc = arm_norm(pc);
}

// tail_a: r0 * 2, then on through tail_b
void f_020001A8(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001A8);
  ctx.r[0] = ctx.r[0] + ctx.r[0];
  // b tail_b
  return f_020001B0(ctx);
}

// tail_b: r0 + 3, running on into tail_c
void f_020001B0(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001B0);
  ctx.r[0] = ctx.r[0] + 3;
  return f_020001B4(ctx);
}

// tail_c: r0 ^ 0x10
void f_020001B4(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001B4);
  ctx.r[0] = ctx.r[0] ^ 0x10;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// select: jumps through sel_table to sel_<r0>
void f_020001BC(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001BC);
  ctx.r[12] = 0x02000268;
  // ldr pc, [r12, r0, lsl #2]
  u32 target = arm_norm(nds9::ldr32(ctx.r[12] + (ctx.r[0] << 2)));
  return arm_jump(ctx, target);
}

// sel_0: 0x11
void f_020001C8(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001C8);
  ctx.r[0] = 0x11;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// sel_1: 0x22
void f_020001D0(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001D0);
  ctx.r[0] = 0x22;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// sel_2: 0x33
void f_020001D8(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001D8);
  ctx.r[0] = 0x33;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// via_pred: jumps to sel_1 through r3
void f_020001E0(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001E0);
  ctx.r[3] = 0x020001D0;
  // bx r3, predicted sel_1
  u32 target = arm_norm(ctx.r[3]);
  if (target == 0x020001D0) return f_020001D0(ctx);
  return arm_jump(ctx, target);
}

// mem_mix: stores and loads of every width at r0, returning a sum of what was read
void f_020001EC(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020001EC);
  ctx.r[3] = 0;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[3]);
  ctx.r[1] = 0x80;
  nds9::st8(ctx.r[0], ctx.r[1]);
  ctx.r[2] = 0x1234FFFE;
  nds9::st16((ctx.r[0] + 2) & ~1u, ctx.r[2]);
  ctx.r[1] = static_cast<u32>(static_cast<i32>(static_cast<i8>(nds9::ld8(ctx.r[0]))));
  ctx.r[3] = nds9::ldrsh(ctx.r[0] + 2);
  ctx.r[1] = ctx.r[1] + ctx.r[3];
  ctx.r[3] = nds9::ldrh(ctx.r[0] + 2);
  ctx.r[1] = ctx.r[1] + ctx.r[3];
  ctx.r[3] = nds9::ldr32(ctx.r[0]);
  ctx.r[1] = ctx.r[1] ^ ctx.r[3];
  // stmia r0, {r1, r2, r3}
  {
    u32 a = ctx.r[0] & ~3u;
    nds9::st32(a, ctx.r[1]);
    nds9::st32(a + 4, ctx.r[2]);
    nds9::st32(a + 8, ctx.r[3]);
  }
  ctx.r[12] = nds9::ldr32(ctx.r[0] + 1);
  // ldmia r0, {r1, r2, r3}
  {
    u32 a = ctx.r[0] & ~3u;
    u32 v1 = nds9::ld32(a), v2 = nds9::ld32(a + 4), v3 = nds9::ld32(a + 8);
    ctx.r[1] = v1;
    ctx.r[2] = v2;
    ctx.r[3] = v3;
  }
  ctx.r[0] = ctx.r[1] + ctx.r[2];
  ctx.r[0] = ctx.r[0] + ctx.r[3];
  ctx.r[0] = ctx.r[0] + ctx.r[12];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// mul64: the 64-bit r0 * r1 + r0, its halves exclusive-ored
void f_02000240(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000240);
  u64 p = static_cast<u64>(ctx.r[0]) * ctx.r[1];
  ctx.r[2] = static_cast<u32>(p);
  ctx.r[3] = static_cast<u32>(p >> 32);
  ctx.r[2] = cart::adds(ctx, ctx.r[2], ctx.r[0]);
  ctx.r[3] = ctx.r[3] + 0 + ctx.c;
  ctx.r[0] = ctx.r[2] ^ ctx.r[3];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// max_signed: the greater of r0 and r1, signed
void f_02000254(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000254);
  cart::subs(ctx, ctx.r[0], ctx.r[1]);
  // movlt r0, r1
  if (ctx.n != ctx.v) ctx.r[0] = ctx.r[1];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_full_arm9
