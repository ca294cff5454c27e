// Module SPARSE_ARM7: the common ARM7 program (common/arm7.S) as the
// sparse cartridge carries it, with the checker, t_sum7 and copy7 left
// out: main calls them through arm_call, and the interpreter runs them.
#include "common/guest.h"

namespace p_sparse_arm7 {

void f_02380000(ArmContext& ctx);
void f_0238005C(ArmContext& ctx);
void f_02380060(ArmContext& ctx);
void f_023800CC(ArmContext& ctx);

// _start: branches to main
void f_02380000(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380000);
  return f_02380060(ctx);
}

// idle: a loop that polls
void f_0238005C(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x0238005C);
  for (;;) cart::tick(ctx);
}

// main: runs the three cases into CASES7, checks them, then idles
void f_02380060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02380060);
  ctx.r[4] = 0x02300200;
  // case 1: bl leaf7
  ctx.r[0] = 7;
  ctx.r[1] = 6;
  ctx.r[14] = 0x02380070;
  cart::tick(ctx);
  f_023800CC(ctx);
  if (ctx.next_pc != 0x02380070) arm_bad_return(ctx, 0x02380070);
  nds7::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // case 2: mov lr, pc / bx r3, a call of t_sum7
  ctx.r[3] = 0x023800D9;
  ctx.r[0] = 100;
  ctx.r[14] = 0x02380084;
  cart::tick(ctx);
  arm_call(ctx, arm_norm(ctx.r[3]));
  if (ctx.next_pc != 0x02380084) arm_bad_return(ctx, 0x02380084);
  nds7::st32((ctx.r[4] + 8) & ~3u, ctx.r[0]);
  // case 3: bl copy7
  ctx.r[0] = 0x022C0000;
  ctx.r[1] = 0x0238011C;
  ctx.r[2] = 8;
  ctx.r[14] = 0x02380098;
  cart::tick(ctx);
  arm_call(ctx, 0x023800E4);
  if (ctx.next_pc != 0x02380098) arm_bad_return(ctx, 0x02380098);
  nds7::st32((ctx.r[4] + 12) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x0238012C;
  ctx.r[2] = 0x02300004;
  ctx.r[3] = 0x0230000C;
  ctx.r[14] = 0x023800B0;
  cart::tick(ctx);
  arm_call(ctx, 0x02380008);
  if (ctx.next_pc != 0x023800B0) arm_bad_return(ctx, 0x023800B0);
  // b idle
  return f_0238005C(ctx);
}

// leaf7: r0 * r1 + r0
void f_023800CC(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x023800CC);
  ctx.r[2] = ctx.r[0] * ctx.r[1] + ctx.r[0];
  ctx.r[0] = ctx.r[2];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_sparse_arm7
