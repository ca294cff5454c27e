// Module TONE_ARM9: every routine of the ARM9 program of tone/arm9.S.
#include "common/guest.h"

namespace p_tone_arm9 {

void f_02000060(ArmContext& ctx);

#include "common/head9.inc"

// main: the verdict of no cases, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  // bl check
  ctx.r[0] = 0x02300100;
  ctx.r[1] = 0x02000084;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x02000074;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x02000074) arm_bad_return(ctx, 0x02000074);
  // b idle
  return f_0200005C(ctx);
}

}  // namespace p_tone_arm9
