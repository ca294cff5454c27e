// Module BREAK_ARM9: every routine of the ARM9 program of break/arm9.S.
#include "common/guest.h"

namespace p_break_arm9 {

void f_02000060(ArmContext& ctx);
void f_020000A0(ArmContext& ctx);
void t_020000A8(ArmContext& ctx);

#include "common/head9.inc"

// main: calls brk_arm and brk_thumb, checks both results, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[4] = 0x02300100;
  // case 1: bl brk_arm
  ctx.r[0] = 6;
  ctx.r[14] = 0x0200006C;
  cart::tick(ctx);
  f_020000A0(ctx);
  if (ctx.next_pc != 0x0200006C) arm_bad_return(ctx, 0x0200006C);
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // case 2: blx brk_thumb
  ctx.r[0] = 6;
  ctx.r[14] = 0x02000078;
  cart::tick(ctx);
  t_020000A8(ctx);
  if (ctx.next_pc != 0x02000078) arm_bad_return(ctx, 0x02000078);
  nds9::st32((ctx.r[4] + 8) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x020000AC;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x02000090;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x02000090) arm_bad_return(ctx, 0x02000090);
  // b idle
  return f_0200005C(ctx);
}

// brk_arm: r0 * 7
void f_020000A0(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000A0);
  ctx.r[0] = (ctx.r[0] << 3) - ctx.r[0];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// brk_thumb (Thumb): r0 + 100
void t_020000A8(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000A9);
  ctx.r[0] = cart::adds(ctx, ctx.r[0], 100);
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_break_arm9
