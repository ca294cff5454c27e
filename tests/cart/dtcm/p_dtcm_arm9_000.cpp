// Module DTCM_ARM9: every routine of the ARM9 program of dtcm/arm9.S.
#include "common/guest.h"

namespace p_dtcm_arm9 {

void f_02000060(ArmContext& ctx);

#include "common/head9.inc"

// main: main ID, the data TCM moved through CP15, off and on again, then
// the check of the four cases
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[13] = 0x02281000;
  ctx.r[4] = 0x02300100;
  // mrc p15, 0, r0, c0, c0, 0
  ctx.r[0] = arm_cp15_read(ctx, 0, 0, 0, 0);
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // mcr p15, 0, r0, c9, c1, 0
  ctx.r[0] = 0x027C000A;
  arm_cp15_write(ctx, 0, 9, 1, 0, ctx.r[0]);
  ctx.r[1] = 0x027C0010;
  ctx.r[2] = 0xD7C0FFEE;
  nds9::st32(ctx.r[1] & ~3u, ctx.r[2]);
  ctx.r[0] = nds9::ldr32(ctx.r[1]);
  nds9::st32((ctx.r[4] + 8) & ~3u, ctx.r[0]);
  // mrc p15, 0, r6, c1, c0, 0 / bic r3, r6, #0x10000 / mcr p15, 0, r3, c1, c0, 0
  ctx.r[6] = arm_cp15_read(ctx, 0, 1, 0, 0);
  ctx.r[3] = ctx.r[6] & ~0x10000u;
  arm_cp15_write(ctx, 0, 1, 0, 0, ctx.r[3]);
  ctx.r[5] = nds9::ldr32(ctx.r[1]);
  nds9::st32((ctx.r[4] + 12) & ~3u, ctx.r[5]);
  // mcr p15, 0, r6, c1, c0, 0
  arm_cp15_write(ctx, 0, 1, 0, 0, ctx.r[6]);
  ctx.r[5] = nds9::ldr32(ctx.r[1]);
  nds9::st32((ctx.r[4] + 16) & ~3u, ctx.r[5]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x020000E0;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x020000C0;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x020000C0) arm_bad_return(ctx, 0x020000C0);
  // b idle
  return f_0200005C(ctx);
}

}  // namespace p_dtcm_arm9
