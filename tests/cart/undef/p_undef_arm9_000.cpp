// Module UNDEF_ARM9: the ARM9 program of undef/arm9.S without
// undef_routine, which main calls through arm_call, so that it runs in the
// interpreter.
#include "common/guest.h"

namespace p_undef_arm9 {

void f_02000060(ArmContext& ctx);

#include "common/head9.inc"

// main: calls undef_routine (in no module), records its result, checks it, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[0] = 0x02300010;
  ctx.r[1] = 1;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[4] = 0x02300100;
  // bl undef_routine
  ctx.r[14] = 0x02000074;
  cart::tick(ctx);
  arm_call(ctx, 0x020000A0);
  if (ctx.next_pc != 0x02000074) arm_bad_return(ctx, 0x02000074);
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x020000AC;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x0200008C;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x0200008C) arm_bad_return(ctx, 0x0200008C);
  // b idle
  return f_0200005C(ctx);
}

}  // namespace p_undef_arm9
