// Module OVL_ARM9_OV0: overlay A of ovl/arm9.S (section .ov_a), run at
// 02100000.
#include "common/guest.h"

namespace p_ovl_arm9 {
void f_020000F4(ArmContext& ctx);
}

namespace p_ovl_arm9_ov0 {

void f_02100000(ArmContext& ctx);
void f_02100010(ArmContext& ctx);

// ova_main: records the letter of overlay A through the program's note
void f_02100000(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02100000);
  // push {r4, lr}
  {
    u32 a = (ctx.r[13] - 8) & ~3u;
    nds9::st32(a, ctx.r[4]);
    nds9::st32(a + 4, ctx.r[14]);
    ctx.r[13] -= 8;
  }
  // bl ova_letter
  ctx.r[14] = 0x02100008;
  cart::tick(ctx);
  f_02100010(ctx);
  if (ctx.next_pc != 0x02100008) arm_bad_return(ctx, 0x02100008);
  // bl note, an entry of the main module
  ctx.r[14] = 0x0210000C;
  cart::tick(ctx);
  p_ovl_arm9::f_020000F4(ctx);
  if (ctx.next_pc != 0x0210000C) arm_bad_return(ctx, 0x0210000C);
  // pop {r4, pc}
  u32 a = ctx.r[13] & ~3u;
  ctx.r[4] = nds9::ld32(a);
  u32 pc = nds9::ld32(a + 4);
  ctx.r[13] += 8;
  ctx.next_pc = arm_norm(pc);
}

// ova_letter: 'A'
void f_02100010(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02100010);
  ctx.r[0] = 0x41;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_ovl_arm9_ov0
