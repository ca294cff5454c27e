// Module TAIL9, entries 02000010 and 02000030 (the guest program is listed
// in p_tail_arm9_000.cpp). Kept in a file of their own so that the
// transfers between the two files are real calls the compiler cannot inline.
#include "cpu/arm.h"

namespace p_tail_arm9 {

void f_02000010(ArmContext& ctx);
void t_02000020(ArmContext& ctx);
void f_02000030(ArmContext& ctx);

void f_02000010(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000010);
  // cmp r0, #0
  ctx.n = ctx.r[0] >> 31;
  ctx.z = ctx.r[0] == 0;
  ctx.c = 1;
  ctx.v = 0;
  // bxeq lr
  if (ctx.z) {
    ctx.next_pc = arm_norm(ctx.r[14]);
    return;
  }
  ctx.r[0] = ctx.r[0] - 1;
  // bx r2, predicted 02000021
  u32 target = arm_norm(ctx.r[2]);
  if (target == 0x02000021) return t_02000020(ctx);
  return arm_jump(ctx, target);
}

void f_02000030(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000030);
  // cmp r0, #0
  ctx.n = ctx.r[0] >> 31;
  ctx.z = ctx.r[0] == 0;
  ctx.c = 1;
  ctx.v = 0;
  // bxeq lr
  if (ctx.z) {
    ctx.next_pc = arm_norm(ctx.r[14]);
    return;
  }
  ctx.r[0] = ctx.r[0] - 1;
  // bx r1
  return arm_jump(ctx, arm_norm(ctx.r[1]));
}

}  // namespace p_tail_arm9
