// Module BADRET_ARM9: every routine of the ARM9 program of badret/arm9.S.
// liar returns one instruction past its return address, which the return
// check after its call reports.
#include "common/guest.h"

namespace p_badret_arm9 {

void f_02000060(ArmContext& ctx);
void f_020000B8(ArmContext& ctx);

#include "common/head9.inc"

// main: calls liar, records which way it came back, checks it, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[0] = 0x02300010;
  ctx.r[1] = 1;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[4] = 0x02300100;
  // bl liar
  ctx.r[14] = 0x02000074;
  cart::tick(ctx);
  f_020000B8(ctx);
  if (ctx.next_pc != 0x02000074) arm_bad_return(ctx, 0x02000074);
  // b 02000080
  ctx.r[0] = 0xBAD;
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x020000C0;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x0200009C;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x0200009C) arm_bad_return(ctx, 0x0200009C);
  // b idle
  return f_0200005C(ctx);
}

// liar: returns to the instruction after its return address
void f_020000B8(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000B8);
  ctx.r[14] = ctx.r[14] + 4;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_badret_arm9
