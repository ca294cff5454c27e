// Module OVL_ARM9: every routine of the ARM9 program of ovl/arm9.S, outside
// its overlays (modules OVL_ARM9_OV0 and OVL_ARM9_OV1).
#include "common/guest.h"

namespace p_ovl_arm9 {

void f_02000060(ArmContext& ctx);
void f_020000DC(ArmContext& ctx);
void f_020000F4(ArmContext& ctx);

#include "common/head9.inc"

// main: loads and calls overlays A, B and A, checks the three results, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[0] = 0x02280000;
  ctx.r[1] = 0;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  // overlay A: bl load_overlay, blx r3 (the overlay area)
  ctx.r[0] = 0x02000124;
  ctx.r[1] = 0x0200013C;
  ctx.r[14] = 0x02000078;
  cart::tick(ctx);
  f_020000DC(ctx);
  if (ctx.next_pc != 0x02000078) arm_bad_return(ctx, 0x02000078);
  ctx.r[3] = 0x02100000;
  ctx.r[14] = 0x02000080;
  cart::tick(ctx);
  arm_call(ctx, 0x02100000);
  if (ctx.next_pc != 0x02000080) arm_bad_return(ctx, 0x02000080);
  // overlay B
  ctx.r[0] = 0x0200013C;
  ctx.r[1] = 0x02000150;
  ctx.r[14] = 0x0200008C;
  cart::tick(ctx);
  f_020000DC(ctx);
  if (ctx.next_pc != 0x0200008C) arm_bad_return(ctx, 0x0200008C);
  ctx.r[3] = 0x02100000;
  ctx.r[14] = 0x02000094;
  cart::tick(ctx);
  arm_call(ctx, 0x02100000);
  if (ctx.next_pc != 0x02000094) arm_bad_return(ctx, 0x02000094);
  // overlay A again
  ctx.r[0] = 0x02000124;
  ctx.r[1] = 0x0200013C;
  ctx.r[14] = 0x020000A0;
  cart::tick(ctx);
  f_020000DC(ctx);
  if (ctx.next_pc != 0x020000A0) arm_bad_return(ctx, 0x020000A0);
  ctx.r[3] = 0x02100000;
  ctx.r[14] = 0x020000A8;
  cart::tick(ctx);
  arm_call(ctx, 0x02100000);
  if (ctx.next_pc != 0x020000A8) arm_bad_return(ctx, 0x020000A8);
  // bl check
  ctx.r[0] = 0x02300100;
  ctx.r[1] = 0x02000114;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x020000BC;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x020000BC) arm_bad_return(ctx, 0x020000BC);
  // b idle
  return f_0200005C(ctx);
}

// load_overlay: copies the words from r0 up to r1 into the overlay area
void f_020000DC(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000DC);
  ctx.r[2] = 0x02100000;
l_020000E0:
  // ldr r3, [r0], #4 / str r3, [r2], #4
  ctx.r[3] = nds9::ldr32(ctx.r[0]);
  ctx.r[0] += 4;
  nds9::st32(ctx.r[2] & ~3u, ctx.r[3]);
  ctx.r[2] += 4;
  // cmp r0, r1 / blo 020000E0
  cart::subs(ctx, ctx.r[0], ctx.r[1]);
  if (!ctx.c) {
    cart::tick(ctx);
    goto l_020000E0;
  }
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// note: records r0 as the next case result
void f_020000F4(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000F4);
  ctx.r[1] = 0x02280000;
  ctx.r[2] = nds9::ldr32(ctx.r[1]);
  ctx.r[2] = ctx.r[2] + 1;
  nds9::st32(ctx.r[1] & ~3u, ctx.r[2]);
  ctx.r[1] = 0x02300100;
  nds9::st32((ctx.r[1] + (ctx.r[2] << 2)) & ~3u, ctx.r[0]);
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_ovl_arm9
