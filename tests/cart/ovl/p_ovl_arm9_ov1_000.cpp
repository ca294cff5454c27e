// Module OVL_ARM9_OV1: overlay B of ovl/arm9.S (section .ov_b), run at
// 02100000 in place of overlay A.
#include "common/guest.h"

namespace p_ovl_arm9 {
void f_020000F4(ArmContext& ctx);
}

namespace p_ovl_arm9_ov1 {

void f_02100000(ArmContext& ctx);

// ovb_main: records the letter of overlay B through the program's note
void f_02100000(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02100000);
  // push {r4, lr}
  {
    u32 a = (ctx.r[13] - 8) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[14]);
    ctx.r[13] -= 8;
  }
  ctx.r[0] = 0x40;
  ctx.r[0] = ctx.r[0] + 2;
  // bl note, an entry of the main module
  ctx.r[14] = 0x02100010;
  cart::tick(ctx);
  p_ovl_arm9::f_020000F4(ctx);
  if (ctx.next_pc != 0x02100010) arm_bad_return(ctx, 0x02100010);
  // pop {r4, pc}
  u32 a = ctx.r[13] & ~3u;
  ctx.r[4] = nds9::ld32(a);
  u32 pc = nds9::ld32(a + 4);
  ctx.r[13] += 8;
  ctx.next_pc = arm_norm(pc);
}

}  // namespace p_ovl_arm9_ov1
