// Module SPARSE_ARM9: the ARM9 program of full/arm9.S as the sparse
// cartridge carries it, with the checker, sum_squares, t_fib, t_combo,
// tail_a, select, mem_mix, mul64 and max_signed left out: main calls them
// through arm_call, and the interpreter runs them.
#include "common/guest.h"

namespace p_sparse_arm9 {

void f_02000000(ArmContext& ctx);
void f_0200005C(ArmContext& ctx);
void f_02000060(ArmContext& ctx);
void f_02000140(ArmContext& ctx);
void f_0200014C(ArmContext& ctx);
void f_020001B0(ArmContext& ctx);
void f_020001B4(ArmContext& ctx);
void f_020001C8(ArmContext& ctx);
void f_020001D0(ArmContext& ctx);
void f_020001D8(ArmContext& ctx);
void f_020001E0(ArmContext& ctx);

// _start: branches to main
void f_02000000(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000000);
  return f_02000060(ctx);
}

// idle: a loop that polls
void f_0200005C(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x0200005C);
  for (;;) cart::tick(ctx);
}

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
  arm_call(ctx, 0x02000158);
  if (ctx.next_pc != 0x02000080) arm_bad_return(ctx, 0x02000080);
  nds9::st32((ctx.r[4] + 8) & ~3u, ctx.r[0]);
  // case 3: blx t_fib
  ctx.r[0] = 20;
  ctx.r[14] = 0x0200008C;
  cart::tick(ctx);
  arm_call(ctx, 0x02000181);
  if (ctx.next_pc != 0x0200008C) arm_bad_return(ctx, 0x0200008C);
  nds9::st32((ctx.r[4] + 12) & ~3u, ctx.r[0]);
  // case 4: blx t_combo
  ctx.r[0] = 10;
  ctx.r[14] = 0x02000098;
  cart::tick(ctx);
  arm_call(ctx, 0x02000197);
  if (ctx.next_pc != 0x02000098) arm_bad_return(ctx, 0x02000098);
  nds9::st32((ctx.r[4] + 16) & ~3u, ctx.r[0]);
  // case 5: bl tail_a
  ctx.r[0] = 5;
  ctx.r[14] = 0x020000A4;
  cart::tick(ctx);
  arm_call(ctx, 0x020001A8);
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
  arm_call(ctx, 0x020001BC);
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
  arm_call(ctx, 0x020001EC);
  if (ctx.next_pc != 0x020000EC) arm_bad_return(ctx, 0x020000EC);
  nds9::st32((ctx.r[4] + 36) & ~3u, ctx.r[0]);
  // case 10: bl mul64
  ctx.r[0] = 0x89ABCDEF;
  ctx.r[1] = 0x12345678;
  ctx.r[14] = 0x020000FC;
  cart::tick(ctx);
  arm_call(ctx, 0x02000240);
  if (ctx.next_pc != 0x020000FC) arm_bad_return(ctx, 0x020000FC);
  nds9::st32((ctx.r[4] + 40) & ~3u, ctx.r[0]);
  // case 11: bl max_signed
  ctx.r[0] = ~4u;
  ctx.r[1] = 3;
  ctx.r[14] = 0x0200010C;
  cart::tick(ctx);
  arm_call(ctx, 0x02000254);
  if (ctx.next_pc != 0x0200010C) arm_bad_return(ctx, 0x0200010C);
  nds9::st32((ctx.r[4] + 44) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x02000274;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x02000124;
  cart::tick(ctx);
  arm_call(ctx, 0x02000008);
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

}  // namespace p_sparse_arm9
