// Module HOOK_ARM9: every routine of the ARM9 program of hook/arm9.S;
// bump is a hook point.
#include "common/guest.h"

namespace p_hook_arm9 {

void f_02000060(ArmContext& ctx);
void f_020000A8(ArmContext& ctx);
void f_020000A8_orig(ArmContext& ctx);
extern ArmHookFn f_020000A8_hook;

#include "common/head9.inc"

// main: calls bump once, records the count, checks it, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[0] = 0x02300010;
  ctx.r[1] = 0;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  // bl bump
  ctx.r[14] = 0x02000070;
  cart::tick(ctx);
  f_020000A8(ctx);
  if (ctx.next_pc != 0x02000070) arm_bad_return(ctx, 0x02000070);
  ctx.r[0] = 0x02300010;
  ctx.r[0] = nds9::ldr32(ctx.r[0]);
  ctx.r[4] = 0x02300100;
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x020000C0;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x02000094;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x02000094) arm_bad_return(ctx, 0x02000094);
  // b idle
  return f_0200005C(ctx);
}

// the hook slot of bump
constinit ArmHookFn f_020000A8_hook = nullptr;

// bump (hookable stub): the hook decides whether and how often the body runs
void f_020000A8(ArmContext& ctx) {
  if (ArmHookFn hook = f_020000A8_hook) return hook(ctx, f_020000A8_orig);
  return f_020000A8_orig(ctx);
}

// bump: counts its runs in the first word of OUT9
void f_020000A8_orig(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000A8);
  ctx.r[1] = 0x02300010;
  ctx.r[0] = nds9::ldr32(ctx.r[1]);
  ctx.r[0] = ctx.r[0] + 1;
  nds9::st32(ctx.r[1] & ~3u, ctx.r[0]);
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_hook_arm9
